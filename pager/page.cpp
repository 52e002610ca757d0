// SPDX-License-Identifier: MIT
// Page drawing.
#include "pager/page.h"

#include "pager/screen.h"
#include "pager/text_buffer.h"
#include "platform/display.h"
#include "platform/memory.h"

u16 PageTop;
u16 HorizontalOffset;

namespace {

// Writes `count` copies of a cell from `next` on, and moves `next` past them.
void Fill(u16& next, u16 count, u16 cell) {
  for (u16 i = 0; i < count; ++i) PutCell(next++, cell);
}

}  // namespace

void DrawPage(u16 pageTop) {
  const u16 width = Screen.columns;
  const u16 skip = HorizontalOffset;
  const u16 rowBlank = MakeCell(0x20, kTextAttribute);
  const u16 endBlank = MakeCell(0x20, kEndAttribute);
  u16 s = pageTop;
  u16 nextCell = 0;  // the next cell to write; the rows follow one another without gaps

  if (TextByte(s) != kEndMarker) {
    u16 rowsLeft = kTextRows;
    for (;;) {
      // Leave out up to `skip` bytes of the line, stopping at its end or an end marker.
      for (u16 i = 0; i < skip; ++i) {
        u8 b = TextByte(s);
        if (b == kCR || b == kEndMarker) break;
        ++s;
      }
      // Show up to `width` bytes. An end marker ends the row and is passed over; a CR
      // (with an LF behind it) ends the row and the line.
      u16 shown = 0;
      bool rowEnded = false;
      while (shown < width) {
        u8 b = TextByte(s++);
        if (b == kEndMarker) {
          rowEnded = true;
          break;
        }
        if (b == kCR) {
          if (TextByte(s) == kLF) ++s;
          rowEnded = true;
          break;
        }
        PutCell(nextCell++, MakeCell(b, kTextAttribute));
        ++shown;
      }
      if (!rowEnded) {
        // The row is full: pass over the rest of the line. An end marker there ends the
        // page with this row; the rows below get end blanks, as at every end of the text.
        bool pageEnded = false;
        for (;;) {
          u8 b = TextByte(s);
          if (b == kEndMarker) {
            pageEnded = true;
            break;
          }
          ++s;
          if (b == kCR) {
            if (TextByte(s) == kLF) ++s;
            break;
          }
        }
        if (pageEnded) {
          Fill(nextCell, u16((rowsLeft - 1) * width), endBlank);
          break;
        }
      }
      Fill(nextCell, u16(width - shown), rowBlank);
      --rowsLeft;
      if (TextByte(s) == kEndMarker) {
        Fill(nextCell, u16(rowsLeft * width), endBlank);
        break;
      }
      if (rowsLeft == 0) break;
    }
  }
  if (Screen.shadowed) RefreshScreen();
  EndFrame();
}
