// SPDX-License-Identifier: MIT
// The status rows 23 and 24: a message (such as "Not Found!") shown on the message row,
// and both rows blanked again.
#include "pager/status_rows.h"

#include "pager/screen.h"
#include "platform/display.h"

u8 MessageShown;

void ShowMessage(const char* text, u16 length, u8 attribute) {
  u16 first = u16(kMessageRow * Screen.columns);
  for (u16 i = 0; i < length; ++i) PutCell(u16(first + i), MakeCell(u8(text[i]), attribute));
  MessageShown = 1;
  FinishDrawing(Drawn::kStatusRows);
}

void ClearStatusRows() {
  u16 first = u16(kPromptRow * Screen.columns);
  u16 cells = u16(2 * Screen.columns);
  for (u16 i = 0; i < cells; ++i) PutCell(u16(first + i), kBlankCell);
  MessageShown = 0;
  FinishDrawing(Drawn::kStatusRows);
}
