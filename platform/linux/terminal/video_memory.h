// SPDX-License-Identifier: MIT
// The model of the PC's text video memory (B800h and B000h) and of the display
// hardware's state, as the program writes them through platform/display.h, and what
// the terminal is to show of it.
#pragma once

#include "platform/pc.h"
#include "platform/types.h"

namespace lnx {

enum class DisplayKind : u8 { kColour80, kColour40, kMono };

constexpr int kPageCells = kWideColumns * kScreenRows;

struct Video {
  u16 colour[kColourMemoryCells];
  u16 mono[kMonoMemoryCells];
  DisplayKind kind;     // fixed at start-up
  u16 selected;         // the segment WriteVideoCell writes
  u16* target;          // ... its memory and size in cells
  int targetCells;
  bool targetVisible;   // the segment is the one on display
  bool changed;         // the visible memory or the cursor changed otherwise
  int columns;          // 80, or 40 after mode 1
  u16 cursorShape;      // start scan line << 8 | end scan line
  u8 cursorRow;
  u8 cursorColumn;
};
extern Video video;

// Cells were written since the last look (see TakeVideoChanges). It stands outside
// Video, whose cells are of the same type as the cells written: so the compiler knows
// that no cell write changes it, and a copy of many cells sets it once.
extern bool videoWritten;

// Video memory as the display was found: blank, the cursor as a mode set leaves it.
// Only page 0 is ever shown (and nothing reads video memory back), so only its cells
// are set.
void StartVideoMemory(DisplayKind kind);

// The video memory the display shows: B000h on the monochrome kind, else B800h.
u16* VisibleMemory();

// Points WriteVideoCell at the selected segment.
void AimWrites();

// Whether what the display shows may have changed since the last call: cells of it
// were written (perhaps with what they held), or the cursor or the mode changed.
bool TakeVideoChanges();

// Whether a cursor of this shape shows.
bool CursorVisible(u16 shape);

// The echo of line input, into video memory at the cursor, as DOS echoes: a
// character takes the cell at the cursor (keeping its attribute) and moves the cursor
// right; a rubout moves it left and blanks that cell.
void EchoCharacter(u8 character);
void EchoRubout();

}  // namespace lnx
