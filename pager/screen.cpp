// SPDX-License-Identifier: MIT
// The ScreenSurface and the exits of the pager.
#include "pager/screen.h"

#include "platform/display.h"
#include "platform/dos_services.h"

ScreenSurface Screen;
u16 SavedCursorShape;

void PutCell(u16 index, u16 cell) {
  if (Screen.shadowed) {
    Screen.shadow[index] = cell;
  } else {
    WriteVideoCell(index, cell);
  }
}

void ClearScreen() {
  u16 cells = Screen.columns * Screen.rows;
  for (u16 i = 0; i < cells; ++i) PutCell(i, kBlankCell);
  FinishDrawing(Drawn::kWholeScreen);
}

void FinishDrawing(Drawn part) {
  if (Screen.shadowed) {
    if (part == Drawn::kWholeScreen) {
      RefreshScreen();
    } else {
      RefreshStatusRows();
    }
  }
  EndFrame();
}

void RefreshScreen() { CopyShadowToVideo(0, kShadowCells); }

// Covers cells 1840 (23 * 80) to 1999, so it waits for 160 retraces where RefreshScreen waits for
// 2,000.
void RefreshStatusRows() { CopyShadowToVideo(kStatusFirstCell, kStatusCells); }

void CopyShadowToVideo(u16 first, u16 count) {
  for (u16 i = first; i < u16(first + count); ++i) {
    u16 cell = Screen.shadow[i];
    // Lets a retrace already under way run out; otherwise the write could land near its end, with
    // too little time left.
    while (InRetrace()) {
    }
    // An interrupt served between seeing the retrace begin and the write could delay the write
    // past the interval.
    DisableInterrupts();
    while (!InRetrace()) {
    }
    WriteVideoCell(i, cell);
    EnableInterrupts();
  }
}

// Must run before HideCursor, or the hidden shape would be saved and given back at exit.
void SaveCursor() { SavedCursorShape = ReadCursorShape(); }
void HideCursor() { SetCursorShape(kHiddenCursor); }
void RestoreCursor() { SetCursorShape(SavedCursorShape); }

void Quit() {
  RestoreCursor();
  ClearScreen();
  EndProgram(0);
}
