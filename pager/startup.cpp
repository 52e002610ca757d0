// SPDX-License-Identifier: MIT
// Start-up: version check, display set-up, memory layout, command tail.
#include "pager/startup.h"

#include "pager/key_loop.h"
#include "pager/page.h"
#include "pager/screen.h"
#include "pager/search.h"
#include "pager/status_rows.h"
#include "pager/text_buffer.h"
#include "platform/display.h"
#include "platform/dos_services.h"
#include "platform/memory.h"

namespace {

constexpr char kVersionMessage[] = "Must use DOS 2 or later release\r\n";

// The command tail, and from it the file name; kept here rather than on the small
// stack that start-up moves to.
char CommandLine[128];

// Sets up the ScreenSurface from bits 4-5 of the equipment word:
//   00 EGA/VGA, 10 80x25 colour: mode 3, B800h, 80 columns, shadowed
//   01 40x25 colour:             mode 1, B800h, 40 columns, straight to video memory
//   11 80x25 monochrome:         no mode set, B000h, 80 columns, straight to video memory
void SetUpDisplay() {
  u16 equipment = EquipmentWord();
  Screen.rows = kScreenRows;
  Screen.columns = ColumnsOf(equipment);
  Screen.shadowed = IsShadowed(equipment);
  Screen.shadow = nullptr;
  if (IsMonochrome(equipment)) {
    SelectVideoMemory(kMonoSegment);
  } else {
    SetVideoMode(IsNarrow(equipment) ? 1 : 3);
    SelectVideoMemory(kColourSegment);
  }
}

u16 StackEndParagraph;

// Start-up from the moment the stack lies behind the shadow screen: the text buffer
// from the paragraph where the stack ends, the file, the first page, the key loop.
void ContinueStartUp() {
  TextBufferParagraph = StackEndParagraph;
  PlaceTextBuffer(TextBufferParagraph);

  // The file name is the command tail with its leading blanks (20h only) passed over;
  // the rest, trailing blanks and further words included, is handed over unchanged.
  u8 length = CommandTail(CommandLine);
  u8 start = 0;
  while (start < length && CommandLine[start] == ' ') ++start;
  LoadFile(CommandLine + start, u8(length - start));

  ClearScreen();
  PageTop = 0;
  HorizontalOffset = 0;
  MessageShown = 0;
  SearchText.count = 0;
  DrawPage(PageTop);
  RunKeyLoop();
}

}  // namespace

void StartPager() {
  if (GetDosVersion() < 2) {
    WriteText(kVersionMessage, sizeof kVersionMessage - 1);
    EndProgram(0);
  }
  SetUpDisplay();
  SaveCursor();
  HideCursor();

  // Behind the program, from a paragraph boundary: the shadow screen (shadowed case
  // only), the 512-byte stack, then the text buffer.
  u16 paragraph = ProgramEnd();
  if (Screen.shadowed) {
    Screen.shadow = static_cast<u16*>(NearMemory(paragraph));
    paragraph = u16(paragraph + kShadowParagraphs);
  }
  StackEndParagraph = u16(paragraph + kStackParagraphs);
  RunOnStack(StackEndParagraph, ContinueStartUp);
}
