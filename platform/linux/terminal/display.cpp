// SPDX-License-Identifier: MIT
// The BIOS video services and the display hardware on the Linux terminal: the
// program writes cells into a model of text video memory as it would on the PC, and
// the terminal shows the visible part of it (frame.cpp).
//
// The terminal is opened and the display kind decided at start-up, without writing
// anything; only the first showing of the screen, at the program's first wait for a
// key, takes the terminal over. So a program that ends before it shows anything (a
// file that is not found) leaves the terminal untouched, and the start-up's blank
// screen and its first page go out in one write.
#include "platform/display.h"

#include <cstdlib>

#include "platform/linux/terminal/display_start.h"
#include "platform/linux/terminal/frame.h"
#include "platform/linux/terminal/session.h"
#include "platform/linux/terminal/video_memory.h"

namespace lnx {

// A terminal without colours is the monochrome adapter; a colour one narrower than
// 80 columns the 40-column colour display. NO_COLOR, set and not empty, asks for no
// colours (no-color.org): the monochrome display, the program's own colourless look.
void StartDisplay() {
  OpenTerminal();
  const TerminalFacts& facts = Facts();
  const char* noColour = std::getenv("NO_COLOR");
  bool colours = facts.setsColours && facts.colourCount >= 8 && facts.pairCount >= 64 &&
                 (noColour == nullptr || *noColour == 0);
  DisplayKind kind = !colours                           ? DisplayKind::kMono
                     : TerminalColumns() >= kWideColumns ? DisplayKind::kColour80
                                                         : DisplayKind::kColour40;
  StartVideoMemory(kind);
}

}  // namespace lnx

u16 EquipmentWord() {
  using lnx::DisplayKind;
  switch (lnx::video.kind) {
    case DisplayKind::kMono:
      return EquipmentWordOf(kDisplayMono);
    case DisplayKind::kColour40:
      return EquipmentWordOf(kDisplayColour40);
    default:
      return EquipmentWordOf(kDisplayColour80);
  }
}

void SetVideoMode(u8 mode) {
  using namespace lnx;
  for (int i = 0; i < kPageCells; ++i) video.colour[i] = kModeSetBlank;  // page 0, as above
  video.columns = mode <= 1 ? kNarrowColumns : kWideColumns;
  video.cursorRow = 0;
  video.cursorColumn = 0;
  video.cursorShape = kModeSetCursorShape;
  video.changed = true;
  AimWrites();
}

u16 ReadCursorShape() { return lnx::video.cursorShape; }

void SetCursorShape(u16 shape) {
  lnx::video.cursorShape = shape;
  lnx::video.changed = true;
}

void SetCursorPosition(u8 row, u8 column) {
  lnx::video.cursorRow = row;
  lnx::video.cursorColumn = column;
  lnx::video.changed = true;
}

void SelectVideoMemory(u16 segment) {
  lnx::video.selected = segment;
  lnx::AimWrites();
}

// Stores the cell; the terminal shows it at the end of the frame. A cell written
// beyond the video memory is dropped, as the PC's bus drops it. Whether a cell
// changed is left to the screen writer, which compares every cell anyway: a copy of
// the whole page, as every page drawn is, stays a plain run of stores.
void WriteVideoCell(u16 index, u16 cell) {
  using namespace lnx;
  videoWritten = true;
  if (index < video.targetCells) video.target[index] = cell;
}

// There is no retrace to wait for on a terminal; the status changes at every read so
// that the copy's two waits for each cell end at once.
bool InRetrace() {
  static bool retrace = false;
  retrace = !retrace;
  return retrace;
}

// Nothing interrupts the program's own thread here.
void DisableInterrupts() {}
void EnableInterrupts() {}

// The frame goes out at once, so that it shows while the program works on (a long
// search behind "Searching"). Before the first wait for a key nothing is shown yet:
// that wait shows the start-up's frames together.
void EndFrame() {
  if (lnx::TerminalTakenOver()) lnx::ShowFrame();
}
