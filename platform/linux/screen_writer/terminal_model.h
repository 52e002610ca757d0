// SPDX-License-Identifier: MIT
// What the terminal shows, as far as the screen writer knows, and the steps that
// change it: bytes into the output, the look set, the cursor moved. Every step keeps
// the model true to what its bytes do. The lower half of the screen writer, which
// alone calls these steps.
#pragma once

#include "platform/linux/screen_writer/terminfo.h"
#include "platform/types.h"

namespace lnx {

// The most the terminal is asked to show: 25 rows of 80 cells.
constexpr int kModelRows = 25;
constexpr int kModelColumns = 80;

// Where the bytes go: called with each part of an update, the last part at the end
// of the update. Parts hold whole escape sequences.
using ByteSink = void (*)(const char* bytes, int length);

// A cursor position that is not known, as after writing in the terminal's last
// column, where terminals differ in what they do.
constexpr int kUnknownPosition = -1;

// More than any one step appends to the output.
constexpr int kOutputSlack = 512;

// Where the terminal's cursor is (kUnknownPosition where not known) and the look set, as
// the model's steps leave them. The model owns them; the writer reads them, and sets
// them after bytes of its own that moved the cursor or changed the look (a clear, a
// trial undone, a screen begun or forgotten).
struct ModelCursor {
  int row;
  int column;
  int look;  // 0-255 an attribute's look, kLookDefault, kLookUnknown
};
const ModelCursor& CursorAndLook();
void SetCursorAndLook(const ModelCursor& cursor);

// The terminal: its description and size, and the bytes of each motion for the
// parameter 0 (see MoveBytes), -1 where the terminal lacks it, and of the shortest
// motion to the right.
struct TerminalModel {
  const TerminalFacts* facts;
  ByteSink sink;
  int rows;
  int columns;
  struct {
    int moveTo, rowTo, columnTo, right, left, up, down;
  } floors;
  int stepFloor;
};
// The model as StartModel and SetModelSize made it; the model alone changes it.
const TerminalModel& Model();

// The terminal's size changed: rows and columns of the grid it shows.
void SetModelSize(int rows, int columns);

// Sets the model up for a terminal: the motions' floors, an empty cache of filled-in
// capabilities, an empty output.
void StartModel(const TerminalFacts& facts, ByteSink sink);

// The output: room for one step's bytes (kOutputSlack), what a step put there, and
// the bytes so far to the sink. `OutputLength` and `CutOutput` let a trial be undone.
char* OutputRoom();
void OutputAdded(int length);
void PutBytes(const char* bytes, int length);
void PutCapability(const char* capability);
void FlushOutput();
int OutputLength();
void CutOutput(int length);
bool OutputHalfFull();

// A capability with its parameters into `buffer` of `room` bytes; -1 when the
// terminal lacks it or the bytes do not fit. Repeats of a blank are kept once made.
int FillInto(char* buffer, int room, const char* capability, int first, int second = 0);
int RepeatBytes(char* buffer, int room, u8 character, int count);

// The look set, and what changing to another would cost.
void SetLook(int look);
int LookCost(int from, int to);

// The cursor after `cells` characters were written.
void AdvanceCursor(int cells);

// The cursor moved to (row, column) in the fewest bytes, and what that would cost.
void MoveTo(int row, int column);
int MoveCost(int row, int column);

}  // namespace lnx
