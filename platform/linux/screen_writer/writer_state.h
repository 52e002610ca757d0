// SPDX-License-Identifier: MIT
// The screen writer's own records and the steps its two parts lend each other:
// screen_writer.cpp writes the changed cells and the frame's bytes, row_moves.cpp
// surveys the rows and moves those the terminal shows elsewhere. Private to the
// screen writer; screen_writer.h is what the rest of the backend sees.
#pragma once

#include "platform/linux/screen_writer/screen_writer.h"
#include "platform/linux/screen_writer/terminal_model.h"
#include "platform/types.h"

namespace lnx {

constexpr int kGridRows = kModelRows;
constexpr int kWideColumns = kModelColumns;

// The corner cell left alone (see ScrollingCorner), or -1, and the frame being
// written.
struct Writer {
  int cornerRow;
  int cornerColumn;
  const Frame* frame;
};
extern Writer writer;

// What the terminal shows of the grid, as far as the writer knows: each cell
// (row-major, 80 to a row whatever the grid's width) as kShownValid | the cell of
// video memory that it shows, or 0 where it is not known or not a grid cell (the
// terminal's own blank), and the cursor's visibility. Where the cursor is and the
// look set are the model's (CursorAndLook()). Cells that look alike but differ in
// video memory (00h and 20h, or characters that an attribute hides) count as
// different: the writer then writes one blank again, which is rare.
constexpr u32 kShownValid = 0x10000;
struct ShownScreen {
  u32 cells[kModelRows * kModelColumns];
  bool cursorVisible;
  bool clearPending;      // the next update starts by clearing the screen
};
extern ShownScreen shownScreen;

// The row of video memory that is to be shown on row `row`.
inline const u16* WantedRow(int row) { return writer.frame->rows[row]; }

// What the terminal shows on row `row`, cell by cell.
inline u32* ShownRow(int row) { return &shownScreen.cells[row * kWideColumns]; }

// Whether a cell shows no character (00h, 20h, FFh, or one its attribute hides).
bool IsBlank(u16 cell);

// What WriteFrame learns of each row in one pass over it: how many of its cells the
// terminal does not show yet, and a hash of the row as wanted and of the row as shown,
// so that rows that moved are found by comparing hashes; rows with equal hashes are
// then checked cell by cell.
struct RowSurvey {
  int changed[kGridRows];
  u32 wantedHash[kGridRows];
  u32 shownHash[kGridRows];
};

// The survey of rows [0, rows) of the frame being written.
void SurveyRows(int rows, int columns, RowSurvey* survey);

// Finds the rows of the grid that the terminal shows already, but elsewhere (a
// scroll by a line or a few), and moves them there when that saves bytes. The rows
// that the move puts right get 0 changed cells in the survey.
void MoveRowsIfShorter(int rows, int columns, RowSurvey* survey);

}  // namespace lnx
