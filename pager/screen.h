// SPDX-License-Identifier: MIT
// The pager's screen and its exits, the bottom of pager/. The ScreenSurface is the grid of
// character cells that every other part of the pager writes into: either the
// display's video memory itself or, in 80-column colour mode, an off-screen copy
// (the shadow screen) that reaches the display one cell per retrace interval.
#pragma once

#include "platform/pc.h"
#include "platform/types.h"

// The pager's cell grid, filled in once by start-up.
struct ScreenSurface {
  u16 columns;   // cells per row: 80, or 40 on a 40-column colour display
  u16 rows;      // 25, fixed
  u16* shadow;   // the shadow screen's 2,000 cells when shadowed, else null
  u8 shadowed;   // 1: the cells are the shadow screen, shown by RefreshScreen and
                 // RefreshStatusRows; 0: the cells are video memory, seen at once
};

extern ScreenSurface Screen;

// The cursor shape (start scan line << 8 | end scan line) read right after the mode
// set; given back at every exit the pager takes itself.
extern u16 SavedCursorShape;

// The rows (kTextRows, kPromptRow, kMessageRow) and the shadow screen's size are the
// PC's, in platform/pc.h.
constexpr u16 kStatusFirstCell = kWideColumns * kPromptRow;  // rows 23 and 24 of the shadow screen
constexpr u16 kStatusCells = 2 * kWideColumns;
constexpr u16 kHiddenCursor = 0x1F00;    // start line 1Fh, end line 00h: no cursor

// A cell is the character in the low byte and the attribute in the high byte.
constexpr u16 MakeCell(u8 ch, u8 attr) { return u16(attr << 8 | ch); }
constexpr u16 kBlankCell = MakeCell(0x20, 0x07);

// Writes cell number `index` (row * columns + column) of the ScreenSurface.
void PutCell(u16 index, u16 cell);

// All cells blank (20h, 07h); in the shadowed case then shown with RefreshScreen.
void ClearScreen();

// Copy the whole shadow screen, or only its rows 23 and 24, to colour video memory.
// Called only when the surface is shadowed.
void RefreshScreen();
void RefreshStatusRows();

// What a drawing step changed: the whole screen, or only the status rows 23 and 24.
enum class Drawn : u8 { kWholeScreen, kStatusRows };

// Ends a drawing step: in the shadowed case the part it drew is copied to video
// memory (RefreshScreen or RefreshStatusRows), then the frame ends (EndFrame).
void FinishDrawing(Drawn part);

// Copies `count` cells of the shadow screen from `first` on, in rising order, to the
// same cells of colour video memory, each at the very start of a retrace interval so
// that the display shows no snow. Interrupts are off from the moment the wait for a
// new interval begins until the cell is written.
void CopyShadowToVideo(u16 first, u16 count);

void SaveCursor();
void HideCursor();
void RestoreCursor();

// The Esc exit: cursor shape given back, screen blanked, exit code 0.
[[noreturn]] void Quit();
