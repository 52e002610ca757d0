// SPDX-License-Identifier: MIT
// The screen writer: turns what the terminal shows and what it should show into the
// bytes that bring it there, built on the capabilities of the terminal's
// description. It makes no system call: its bytes go to a sink.
//
// It keeps what the terminal shows, cell by cell, with the cursor's place and the
// look set, and sends only what differs, in the fewest bytes it finds: the rows that
// moved as a whole by deleting and inserting lines, unchanged cells passed over with
// a cursor motion or written again where that is shorter, colours and attributes in
// one sequence, runs of one character repeated, blanks at the end of a row erased.
#pragma once

#include "platform/linux/screen_writer/terminal_model.h"
#include "platform/linux/screen_writer/terminfo.h"
#include "platform/types.h"

namespace lnx {

constexpr int kFrameRows = kModelRows;
constexpr int kFrameColumns = kModelColumns;

// What the terminal should show: up to 25 rows of up to 80 cells of video memory at
// its top left (a cell is character | attribute << 8), and the cursor.
struct Frame {
  const u16* rows[kFrameRows];
  int rowCount;
  int columns;
  bool cursorVisible;
  int cursorRow;
  int cursorColumn;
};

// Sets the writer up for a terminal: its description, with the looks prepared for it
// (see looks.h), its size, and the sink. What the terminal shows is not known.
void StartWriter(const TerminalFacts& facts, int rows, int columns, ByteSink sink);

// Forgets what the terminal shows, as after it was resized (to `rows` x `columns`)
// or given back and taken again: the next update clears it first.
void ForgetScreen(int rows, int columns);

// Takes the screen over, in the bytes of the next update: first `asking`, questions
// to the terminal that must come before anything changes, then the alternate screen,
// the cursor hidden, the scrolling region the whole screen, the attributes reset, and
// `modes`, the terminal's keyboard modes.
void BeginScreen(const char* asking, int askingLength, const char* modes, int length);

// Forgets what the terminal shows and sets the screen's settings again, as
// BeginScreen does but for the alternate screen, which is on already: the next
// update clears the screen and paints it whole. For a terminal that something else
// wrote to, settings, colours and all.
void RenewScreen(const char* modes, int length);

// Brings the terminal to show `frame`, and sends the bytes.
void WriteFrame(const Frame& frame);

// Whether the terminal was last told to hide the cursor.
bool CursorHidden();

// The hash by which the writer finds rows that moved: equal rows have equal hashes,
// and rows that differ in one cell never do; rows with equal hashes are compared cell
// by cell before a move. Named here for the tests, which need rows that collide.
u32 RowHash(const u16* cells, int columns);

}  // namespace lnx
