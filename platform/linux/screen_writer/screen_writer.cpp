// SPDX-License-Identifier: MIT
// The screen writer: what the terminal shows, what it should show, and the bytes
// between the two (see screen_writer.h). This part writes the cells that changed and
// makes the frame's bytes; the rows that the terminal shows elsewhere are moved
// first, in row_moves.cpp. The shown grid is kept row-major, 80 cells to a row
// whatever the frame's width.
#include "platform/linux/screen_writer/screen_writer.h"

#include <cstring>

#include "platform/linux/keys/cp437.h"
#include "platform/linux/screen_writer/looks.h"
#include "platform/linux/screen_writer/terminal_model.h"
#include "platform/linux/screen_writer/writer_state.h"

namespace lnx {

Writer writer = {};
ShownScreen shownScreen = {};

namespace {

// The four bytes are copied as one; the output keeps room for that.
struct GlyphBytes {
  char bytes[3];
  u8 length;
};
static_assert(sizeof(GlyphBytes) == 4);
GlyphBytes glyphs[256];
bool blankGlyph[256];

// The UTF-8 form of every glyph (all lie below U+10000).
void PrepareGlyphs() {
  for (int b = 0; b < 256; ++b) {
    char32_t g = kCp437Glyphs[b];
    GlyphBytes& bytes = glyphs[b];
    if (g < 0x80) {
      bytes = {{char(g), 0, 0}, 1};
    } else if (g < 0x800) {
      bytes = {{char(0xC0 | (g >> 6)), char(0x80 | (g & 0x3F)), 0}, 2};
    } else {
      bytes = {{char(0xE0 | (g >> 12)), char(0x80 | ((g >> 6) & 0x3F)), char(0x80 | (g & 0x3F))}, 3};
    }
    blankGlyph[b] = g == U' ';
  }
}

// ---- Cells -----------------------------------------------------------------------

// The glyph a cell shows: its character's, or a blank where its attribute hides it.
const GlyphBytes& GlyphOf(u16 cell) { return glyphs[LookOf(cell >> 8).invisible ? 0x20 : cell & 0xFF]; }

// The bottom right corner of a terminal that scrolls when it is written (automatic
// margins without the delayed wrap of xterm and the VT100) is left alone.
bool ScrollingCorner(int row, int column) { return row == writer.cornerRow && column == writer.cornerColumn; }

// ---- Painting rows ---------------------------------------------------------------

void EmitCell(int row, int column, u16 cell) {
  if (CursorAndLook().look != cell >> 8) SetLook(cell >> 8);
  const GlyphBytes& g = GlyphOf(cell);
  std::memcpy(OutputRoom(), &g, sizeof g);
  OutputAdded(g.length);
  ShownRow(row)[column] = kShownValid | cell;
  AdvanceCursor(1);
}

// The bytes that writing cells [from, to) of a row would take, from the look set now.
int WriteCost(const u16* line, int from, int to) {
  int cost = 0;
  int look = CursorAndLook().look;
  for (int c = from; c < to; ++c) {
    int next = line[c] >> 8;
    cost += LookCost(look, next) + GlyphOf(line[c]).length;
    look = next;
  }
  return cost;
}

// Writes `count` copies of a cell from the cursor on: with the terminal's repeat
// where that is shorter (for characters of one byte), else one by one. A repeat
// takes the character and a control sequence of three bytes at least, so short runs
// are not tried.
constexpr int kShortestRepeat = 5;
void PutRun(int row, int column, u16 cell, int count) {
  char scratch[kOutputSlack];
  const GlyphBytes& g = GlyphOf(cell);
  int repeat = -1;
  if (count >= kShortestRepeat && g.length == 1 && Model().facts->repeatLast != nullptr) {
    repeat = RepeatBytes(scratch, 64, u8(g.bytes[0]), count);
  }
  if (repeat < 0 || repeat >= count) {
    for (int i = 0; i < count; ++i) EmitCell(row, column + i, cell);
    return;
  }
  SetLook(cell >> 8);
  PutBytes(scratch, repeat);
  for (int i = 0; i < count; ++i) ShownRow(row)[column + i] = kShownValid | cell;
  AdvanceCursor(count);
}

// Blanks cells [column, columns) of the row, which are all `cell`, by erasing to
// the row's end where the grid reaches the terminal's last column and that is
// shorter than writing those up to `last`, the last that changed. True when it
// erased. (Erasing a count of cells elsewhere would save a byte over a repeat at
// most, and tmux could not show such cells back to the tests.)
bool EraseTail(int row, int column, int last, int columns, u16 cell) {
  const TerminalFacts& f = *Model().facts;
  int look = cell >> 8;
  if (!LookOf(look).erasable || columns != Model().columns || f.eraseToEnd == nullptr) return false;
  char scratch[64];
  int erase = CopyCapability(scratch, int(sizeof scratch), f.eraseToEnd);
  if (erase <= 0) return false;
  int write = last - column + 1;
  if (f.repeatLast != nullptr && write >= kShortestRepeat) {
    char other[64];
    int n = RepeatBytes(other, 64, ' ', write);
    if (n > 0 && n < write) write = n;
  }
  if (erase >= write) return false;
  MoveTo(row, column);
  SetLook(look);
  PutBytes(scratch, erase);
  for (int c = column; c < columns; ++c) ShownRow(row)[c] = kShownValid | cell;
  return true;
}

// Where the blanks of one look that end the row begin (they may be erased), or
// `columns` where the row ends in no blank.
int BlankTail(const u16* line, int columns) {
  int tail = columns;
  if (IsBlank(line[columns - 1])) {
    while (tail > 0 && line[tail - 1] == line[columns - 1]) --tail;
  }
  return tail;
}

// Over unchanged cells [from, to) of the row: writes them again or moves past them,
// whichever is shorter.
void PassUnchanged(int row, const u16* line, int from, int to) {
  int again = CursorAndLook().row == kUnknownPosition ? 0 : WriteCost(line, from, to);
  if (CursorAndLook().row == kUnknownPosition || (again > Model().stepFloor && again > MoveCost(row, to))) {
    MoveTo(row, to);
  } else {
    for (int i = from; i < to; ++i) EmitCell(row, i, line[i]);
  }
}

// Brings one row of the grid up to date.
void PaintRow(int row, int columns) {
  const u16* line = WantedRow(row);
  const u32* seen = ShownRow(row);
  auto changed = [&](int c) { return seen[c] != (kShownValid | line[c]) && !ScrollingCorner(row, c); };
  int first = 0;
  while (first < columns && !changed(first)) ++first;
  if (first == columns) return;
  int last = columns - 1;
  while (!changed(last)) --last;
  int tail = BlankTail(line, columns);

  // Start at the first change, or at the row's start if writing the cells before
  // it again is shorter than the way there.
  int c = first;
  if (first > 0 && WriteCost(line, 0, first) + MoveCost(row, 0) < MoveCost(row, first)) c = 0;
  MoveTo(row, c);
  for (; c < first; ++c) EmitCell(row, c, line[c]);
  for (;;) {
    if (c >= tail && EraseTail(row, c, last, columns, line[c])) return;
    int run = 1;
    while (c + run <= last && line[c + run] == line[c] && !ScrollingCorner(row, c + run)) ++run;
    if (ScrollingCorner(row, c)) {
      ++c;
    } else {
      PutRun(row, c, line[c], run);
      c += run;
    }
    if (c > last) return;
    int next = c;
    while (next <= last && !changed(next)) ++next;
    if (next > c) {
      PassUnchanged(row, line, c, next);
      c = next;
    }
  }
}

// ---- Whole screens ---------------------------------------------------------------

// Clears the terminal for a full repaint. Where the grid covers the whole terminal
// and its last cell is a blank that erasing can give, the screen is cleared in that
// blank's look, so that the grid's blanks of that look need no bytes; else in the
// terminal's own colours.
void EraseTerminal(int rows, int columns) {
  int look = kLookDefault;
  u16 corner = WantedRow(rows - 1)[columns - 1];
  if (rows == Model().rows && columns == Model().columns && IsBlank(corner) && LookOf(corner >> 8).erasable) look = corner >> 8;
  if (Model().facts->clearScreen == nullptr) look = kLookDefault;  // every cell gets written
  SetLook(look);
  PutCapability(Model().facts->clearScreen);
  int home = Model().facts->clearScreen == nullptr ? kUnknownPosition : 0;
  SetCursorAndLook(ModelCursor{home, home, CursorAndLook().look});
  u32 blank = look == kLookDefault ? 0 : kShownValid | u32(look << 8 | 0x20);
  for (int r = 0; r < kGridRows; ++r) {
    for (int c = 0; c < kWideColumns; ++c) ShownRow(r)[c] = r < rows && c < columns ? blank : 0;
  }
  shownScreen.clearPending = false;
}

}  // namespace

bool IsBlank(u16 cell) { return blankGlyph[cell & 0xFF] || LookOf(cell >> 8).invisible; }

void ForgetScreen(int rows, int columns) {
  SetModelSize(rows, columns);
  const TerminalFacts& f = *Model().facts;
  bool scrolls = f.autoMargins && !f.eatsNewline;
  writer.cornerRow = scrolls ? Model().rows - 1 : -1;
  writer.cornerColumn = scrolls ? Model().columns - 1 : -1;
  for (u32& cell : shownScreen.cells) cell = 0;
  SetCursorAndLook(ModelCursor{kUnknownPosition, kUnknownPosition, kLookUnknown});
  shownScreen.clearPending = true;
}

void StartWriter(const TerminalFacts& facts, int rows, int columns, ByteSink sink) {
  StartModel(facts, sink);
  PrepareGlyphs();
  ForgetScreen(rows, columns);
  shownScreen.cursorVisible = true;  // as far as the writer knows, until BeginScreen
}

namespace {

// The screen's settings, in the bytes of the next update: the cursor hidden, the
// scrolling region the whole screen, the attributes reset, then `modes`.
void PutScreenSettings(const char* modes, int length) {
  const TerminalFacts& f = *Model().facts;
  PutCapability(f.cursorHidden);
  shownScreen.cursorVisible = false;
  if (f.scrollRegion != nullptr) PutCapability(FillCapability(f.scrollRegion, 0, Model().rows - 1));
  PutCapability(f.attributesOff);
  if (!CombinedRenditions()) PutCapability(f.coloursOff);
  SetCursorAndLook(ModelCursor{CursorAndLook().row, CursorAndLook().column, kLookDefault});
  PutBytes(modes, length);
}

}  // namespace

void BeginScreen(const char* asking, int askingLength, const char* modes, int length) {
  PutBytes(asking, askingLength);
  PutCapability(Model().facts->enterAlternate);
  PutScreenSettings(modes, length);
}

void RenewScreen(const char* modes, int length) {
  ForgetScreen(Model().rows, Model().columns);
  PutScreenSettings(modes, length);
}

void WriteFrame(const Frame& frame) {
  writer.frame = &frame;
  int rows = frame.rowCount;
  int columns = frame.columns;
  bool visible = frame.cursorVisible && frame.cursorRow < rows && frame.cursorColumn < columns;
  if (!visible && shownScreen.cursorVisible) {
    PutCapability(Model().facts->cursorHidden);
    shownScreen.cursorVisible = false;
  }
  bool cleared = shownScreen.clearPending;
  if (cleared) EraseTerminal(rows, columns);
  RowSurvey survey;
  SurveyRows(rows, columns, &survey);
  if (!cleared) MoveRowsIfShorter(rows, columns, &survey);
  for (int r = 0; r < rows; ++r) {
    if (survey.changed[r] > 0) PaintRow(r, columns);
  }
  if (visible) {
    MoveTo(frame.cursorRow, frame.cursorColumn);
    if (!shownScreen.cursorVisible) {
      PutCapability(Model().facts->cursorNormal);
      shownScreen.cursorVisible = true;
    }
  }
  FlushOutput();
  writer.frame = nullptr;
}

bool CursorHidden() { return !shownScreen.cursorVisible; }

}  // namespace lnx
