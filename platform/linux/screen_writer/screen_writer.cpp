// SPDX-License-Identifier: MIT
// The screen writer: what the terminal shows, what it should show, and the bytes
// between the two (see screen_writer.h). The shown grid is kept row-major, 80 cells
// to a row whatever the frame's width.
#include "platform/linux/screen_writer/screen_writer.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/linux/keys/cp437.h"
#include "platform/linux/screen_writer/looks.h"
#include "platform/linux/screen_writer/terminal_model.h"

namespace lnx {
namespace {

using u64 = std::uint64_t;

constexpr int kGridRows = kModelRows;
constexpr int kWideColumns = kModelColumns;

// The corner cell left alone (see ScrollingCorner), or -1, and the frame being
// written.
struct Writer {
  int cornerRow;
  int cornerColumn;
  const Frame* frame;
};
Writer writer = {};

// What the terminal shows of the grid, as far as the writer knows: each cell
// (row-major, 80 to a row whatever the grid's width) as kShownValid | the cell of
// video memory that it shows, or 0 where it is not known or not a grid cell (the
// terminal's own blank), and the cursor's visibility. Where the cursor is and the
// look set are the model's (Cursor()). Cells that look alike but differ in video
// memory (00h and 20h, or characters that an attribute hides) count as different:
// the writer then writes one blank again, which is rare.
constexpr u32 kShownValid = 0x10000;
struct Shown {
  u32 cells[kModelRows * kModelColumns];
  bool cursorVisible;
  bool clearPending;      // the next update starts by clearing the screen
};
Shown shown = {};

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

// Whether a cell shows no character (00h, 20h, FFh, or one its attribute hides).
bool IsBlank(u16 cell) { return blankGlyph[cell & 0xFF] || LookOf(cell >> 8).invisible; }

// The bottom right corner of a terminal that scrolls when it is written (automatic
// margins without the delayed wrap of xterm and the VT100) is left alone.
bool ScrollingCorner(int row, int column) { return row == writer.cornerRow && column == writer.cornerColumn; }

// ---- Painting rows ---------------------------------------------------------------

// The row of video memory that is to be shown on row `row`.
const u16* WantedRow(int row) { return writer.frame->rows[row]; }

void EmitCell(int row, int column, u16 cell) {
  if (Cursor().look != cell >> 8) SetLook(cell >> 8);
  const GlyphBytes& g = GlyphOf(cell);
  std::memcpy(Room(), &g, sizeof g);
  Added(g.length);
  shown.cells[row * kWideColumns + column] = kShownValid | cell;
  AdvanceCursor(1);
}

// The bytes that writing cells [from, to) of a row would take, from the look set now.
int WriteCost(const u16* line, int from, int to) {
  int cost = 0;
  int look = Cursor().look;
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
  Put(scratch, repeat);
  for (int i = 0; i < count; ++i) shown.cells[row * kWideColumns + column + i] = kShownValid | cell;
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
  Put(scratch, erase);
  for (int c = column; c < columns; ++c) shown.cells[row * kWideColumns + c] = kShownValid | cell;
  return true;
}

// Brings one row of the grid up to date.
void PaintRow(int row, int columns) {
  const u16* line = WantedRow(row);
  const u32* seen = &shown.cells[row * kWideColumns];
  auto changed = [&](int c) { return seen[c] != (kShownValid | line[c]) && !ScrollingCorner(row, c); };
  int first = 0;
  while (first < columns && !changed(first)) ++first;
  if (first == columns) return;
  int last = columns - 1;
  while (!changed(last)) --last;
  // The blanks of one look that end the row, which may be erased.
  int tail = columns;
  if (IsBlank(line[columns - 1])) {
    while (tail > 0 && line[tail - 1] == line[columns - 1]) --tail;
  }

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
      // Over unchanged cells: write them again or move past them, whichever is
      // shorter.
      int again = Cursor().row == kUnknown ? 0 : WriteCost(line, c, next);
      if (Cursor().row == kUnknown || (again > Model().stepFloor && again > MoveCost(row, next))) {
        MoveTo(row, next);
      } else {
        for (int i = c; i < next; ++i) EmitCell(row, i, line[i]);
      }
      c = next;
    }
  }
}

// ---- Moving rows -----------------------------------------------------------------

// What WriteFrame learns of each row in one pass over it: how many of its cells the
// terminal does not show yet, and a hash of the row as wanted and of the row as shown,
// so that rows that moved are found by comparing hashes; rows with equal hashes are
// then checked cell by cell.
struct RowSurvey {
  int changed[kGridRows];
  u32 wantedHash[kGridRows];
  u32 shownHash[kGridRows];
};

// The hash of a row is the sum of its cells times a weight of their column, modulo
// 2^16 (16-bit products are what the processor multiplies eight at a time). The
// weights are odd, so two rows that differ in one cell never get the same hash. A
// shown row with a cell not known gets kUnknownRow, which no wanted row has.
constexpr u32 kUnknownRow = 0x10000;
constexpr std::array<u16, kWideColumns> kColumnWeights = [] {
  std::array<u16, kWideColumns> weights = {};
  u64 state = 0x9E3779B97F4A7C15u;
  for (u16& weight : weights) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    weight = u16(state >> 48) | 1u;
  }
  return weights;
}();

// A cell's part of the hash of its row.
// Multiplied as unsigned: the two u16 would be promoted to int, whose product may
// overflow, where the hash wants the product modulo 2^16.
constexpr u16 HashTerm(u16 cell, int column) { return u16(u32(cell) * kColumnWeights[column]); }

// The survey of one row. Its loops run over the whole row without an early exit, so
// that the compiler takes several cells at a time; for the usual widths of 80 and 40
// columns they are compiled for that count of cells.
template <int kColumns>
void SurveyRowOf(const u16* line, const u32* seen, int columns, int row, RowSurvey* survey) {
  const int count = kColumns > 0 ? kColumns : columns;
  int changed = 0;
  u16 wanted = 0;
  u16 have = 0;
  u32 known = kShownValid;
  for (int c = 0; c < count; ++c) {
    changed += seen[c] != (kShownValid | line[c]);
    wanted = u16(wanted + HashTerm(line[c], c));
    have = u16(have + HashTerm(u16(seen[c]), c));
    known &= seen[c];
  }
  survey->changed[row] = changed;
  survey->wantedHash[row] = wanted;
  survey->shownHash[row] = known != 0 ? have : kUnknownRow;
}

void SurveyRow(int row, int columns, RowSurvey* survey) {
  const u16* line = WantedRow(row);
  const u32* seen = &shown.cells[row * kWideColumns];
  if (columns == kWideColumns) {
    SurveyRowOf<kWideColumns>(line, seen, columns, row, survey);
  } else if (columns == kWideColumns / 2) {
    SurveyRowOf<kWideColumns / 2>(line, seen, columns, row, survey);
  } else {
    SurveyRowOf<0>(line, seen, columns, row, survey);
  }
}

// Whether the terminal shows wanted row `wantedRow` on row `shownRow`. Rows get here
// when their hashes are equal, which they mostly are because the row moved: the
// whole row is compared.
template <int kColumns>
bool SameRowOf(const u16* line, const u32* seen, int columns) {
  const int count = kColumns > 0 ? kColumns : columns;
  u32 differences = 0;
  for (int c = 0; c < count; ++c) differences |= seen[c] ^ (kShownValid | line[c]);
  return differences == 0;
}

// The shown rows by their hashes, so that each wanted row finds the rows that may
// show it at once: open addressing on the low bits of the hash (a weighted sum, so
// they are as mixed as the others), each slot a hash and its rows as bits.
constexpr int kHashSlots = 64;
static_assert(kHashSlots >= 2 * kGridRows && kGridRows <= 32);
struct RowsByHash {
  u32 hash[kHashSlots];
  u32 rows[kHashSlots];  // 0 where the slot is free
};

void AddRowByHash(RowsByHash* table, u32 hash, int row) {
  u32 slot = hash % kHashSlots;
  while (table->rows[slot] != 0 && table->hash[slot] != hash) slot = (slot + 1) % kHashSlots;
  table->hash[slot] = hash;
  table->rows[slot] |= 1u << row;
}

u32 RowsWithHash(const RowsByHash& table, u32 hash) {
  for (u32 slot = hash % kHashSlots; table.rows[slot] != 0; slot = (slot + 1) % kHashSlots) {
    if (table.hash[slot] == hash) return table.rows[slot];
  }
  return 0;
}

bool RowMoved(int wantedRow, int shownRow, int columns) {
  const u16* line = WantedRow(wantedRow);
  const u32* seen = &shown.cells[shownRow * kWideColumns];
  if (columns == kWideColumns) return SameRowOf<kWideColumns>(line, seen, columns);
  if (columns == kWideColumns / 2) return SameRowOf<kWideColumns / 2>(line, seen, columns);
  return SameRowOf<0>(line, seen, columns);
}

// The bytes that delete or insert `count` lines at the cursor, or -1.
int LinesBytes(const char* one, const char* many, int count, char* buffer) {
  if (count == 1 && one != nullptr) return CopyCapability(buffer, 32, one);
  return FillInto(buffer, 32, many, count);
}

// The look that lines inserted by a move get: on a terminal that erases with the
// background colour, when the grid spans the terminal's width, the blank look that
// ends the first new row (so that row's blanks come for free); else the terminal's
// own colours, which the area beside the grid must keep.
int FillLook(int firstNewRow, int columns) {
  u16 end = WantedRow(firstNewRow)[columns - 1];
  if (columns == Model().columns && IsBlank(end) && LookOf(end >> 8).erasable && LookOf(end >> 8).foreground >= 0) return end >> 8;
  if (LookOf(Cursor().look).foreground < 0 && LookOf(Cursor().look).erasable && Cursor().look != kLookUnknown) return Cursor().look;
  return kLookDefault;
}

// Moves rows [top, bottom] of the terminal up by `shift` rows (down for a negative
// shift) with the terminal's line deletion and insertion, and notes the rows that
// came in as blanks of the look set, if that takes fewer bytes than `gain`. Else, or
// where the terminal cannot, nothing changes and the result is false.
bool MoveRows(int top, int bottom, int shift, int columns, int gain) {
  const TerminalFacts& f = *Model().facts;
  int count = shift > 0 ? shift : -shift;
  int firstNew = shift > 0 ? bottom - count + 1 : top;
  int fill = FillLook(firstNew, columns);
  // Deleting at the top of the band pulls it up and inserting below its end closes
  // the gap again, so that the rows below stay; for a move down, the other way
  // round. Where the band reaches the terminal's last row, one half does.
  int deleteAt = shift > 0 ? top : bottom - count + 1;
  int insertAt = shift > 0 ? bottom - count + 1 : top;
  bool toBottom = bottom == Model().rows - 1;
  bool doDelete = shift > 0 || !toBottom;
  bool doInsert = shift < 0 || !toBottom;

  // The bytes are tried in the output; a move that does not pay takes them back, with
  // the cursor and the look of the Model().
  int savedRow = Cursor().row;
  int savedColumn = Cursor().column;
  int savedLook = Cursor().look;
  int savedLength = OutputLength();
  char scratch[64];
  int deleteBytes = doDelete ? LinesBytes(f.deleteLine, f.deleteLines, count, scratch) : 0;
  int insertBytes = doInsert ? LinesBytes(f.insertLine, f.insertLines, count, scratch) : 0;
  if (deleteBytes < 0 || insertBytes < 0) return false;

  // Terminals leave the cursor in its column or take it to the row's start: from
  // the first column, both are the same.
  SetLook(fill);
  if (doDelete) {
    MoveTo(deleteAt, 0);
    Added(LinesBytes(f.deleteLine, f.deleteLines, count, Room()));
  }
  if (doInsert) {
    MoveTo(insertAt, 0);
    Added(LinesBytes(f.insertLine, f.insertLines, count, Room()));
  }
  if (OutputLength() - savedLength >= gain) {
    CutOutput(savedLength);
    SetCursor(ModelCursor{savedRow, savedColumn, savedLook});
    return false;
  }

  // The model follows: the band's rows moved (the grid's rows lie one after the
  // other), the new ones blank.
  u32 blank = fill == kLookDefault ? 0 : kShownValid | u32(fill << 8 | 0x20);
  u32* band = &shown.cells[top * kWideColumns];
  std::size_t kept = sizeof(u32) * kWideColumns * std::size_t(bottom - top + 1 - count);
  if (shift > 0) {
    std::memmove(band, band + count * kWideColumns, kept);
  } else {
    std::memmove(band + count * kWideColumns, band, kept);
  }
  for (int r = firstNew; r < firstNew + count; ++r) {
    for (int c = 0; c < kWideColumns; ++c) shown.cells[r * kWideColumns + c] = c < columns ? blank : 0;
  }
  return true;
}

// Finds the rows of the grid that the terminal shows already, but elsewhere (a
// scroll by a line or a few), and moves them there when that saves bytes. The rows
// that the move puts right get 0 changed cells in the survey.
void MoveRowsIfShorter(int rows, int columns, RowSurvey* survey) {
  int* changedCount = survey->changed;
  const TerminalFacts& f = *Model().facts;
  if (f.memoryAbove || f.memoryBelow) return;
  if ((f.deleteLine == nullptr && f.deleteLines == nullptr) || (f.insertLine == nullptr && f.insertLines == nullptr)) return;
  int changedRows = 0;
  for (int r = 0; r < rows; ++r) changedRows += changedCount[r] > 0;
  if (changedRows < 2) return;  // a move takes more bytes than one row can save
  if (OutputHalfFull()) Flush();  // the trial below builds in the buffer
  // Which wanted row the terminal shows where: bit `from` of shows[r] says that
  // terminal row `from` shows wanted row r. Only rows that change can gain; the others
  // are left out of the bands.
  static_assert(kGridRows <= 32, "a row of `shows` fits in a word");
  u32 shows[kGridRows] = {};
  RowsByHash byHash = {};
  for (int from = 0; from < rows; ++from) {
    if (survey->shownHash[from] != kUnknownRow) AddRowByHash(&byHash, survey->shownHash[from], from);
  }
  for (int r = 0; r < rows; ++r) {
    if (changedCount[r] == 0) continue;
    u32 candidates = RowsWithHash(byHash, survey->wantedHash[r]);
    for (candidates &= ~(1u << r); candidates != 0; candidates &= candidates - 1) {
      int from = __builtin_ctz(candidates);
      if (RowMoved(r, from, columns)) shows[r] |= 1u << from;
    }
  }

  // The band of rows [first, last] that shows, shifted by `shift`, what the
  // terminal has: the greatest gain in cells not to be written. Each band is walked
  // from its first row, along its diagonal of `shows`; a band starts where the row
  // above does not show the row above `from`.
  int bestGain = 0;
  int bestFirst = 0;
  int bestLast = -1;
  int bestShift = 0;
  for (int r = 0; r < rows; ++r) {
    u32 starts = shows[r] & ~(r > 0 ? shows[r - 1] << 1 : 0u);
    for (; starts != 0; starts &= starts - 1) {
      int from = __builtin_ctz(starts);
      int gain = 0;
      int last = r;
      for (; last < rows && last + from - r < rows && (shows[last] >> (last + from - r) & 1u) != 0; ++last) gain += changedCount[last];
      if (gain > bestGain) {
        bestGain = gain;
        bestFirst = r;
        bestLast = last - 1;
        bestShift = from - r;
      }
    }
  }
  if (bestGain == 0) return;
  int top = bestShift > 0 ? bestFirst : bestFirst + bestShift;
  int bottom = bestShift > 0 ? bestLast + bestShift : bestLast;
  // The rows that come in blank lose what they showed right.
  int count = bestShift > 0 ? bestShift : -bestShift;
  int firstNew = bestShift > 0 ? bottom - count + 1 : top;
  for (int r = firstNew; r < firstNew + count; ++r) bestGain -= columns - changedCount[r];
  // Each cell not written saves at least a byte; the move must cost less.
  if (!MoveRows(top, bottom, bestShift, columns, bestGain)) return;
  for (int r = bestFirst; r <= bestLast; ++r) changedCount[r] = 0;
  for (int r = firstNew; r < firstNew + count; ++r) changedCount[r] = columns;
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
  int home = Model().facts->clearScreen == nullptr ? kUnknown : 0;
  SetCursor(ModelCursor{home, home, Cursor().look});
  u32 blank = look == kLookDefault ? 0 : kShownValid | u32(look << 8 | 0x20);
  for (int r = 0; r < kGridRows; ++r) {
    for (int c = 0; c < kWideColumns; ++c) shown.cells[r * kWideColumns + c] = r < rows && c < columns ? blank : 0;
  }
  shown.clearPending = false;
}

}  // namespace

void ForgetScreen(int rows, int columns) {
  SetModelSize(rows, columns);
  const TerminalFacts& f = *Model().facts;
  bool scrolls = f.autoMargins && !f.eatsNewline;
  writer.cornerRow = scrolls ? Model().rows - 1 : -1;
  writer.cornerColumn = scrolls ? Model().columns - 1 : -1;
  for (u32& cell : shown.cells) cell = 0;
  SetCursor(ModelCursor{kUnknown, kUnknown, kLookUnknown});
  shown.clearPending = true;
}

void StartWriter(const TerminalFacts& facts, int rows, int columns, ByteSink sink) {
  StartModel(facts, sink);
  PrepareGlyphs();
  ForgetScreen(rows, columns);
  shown.cursorVisible = true;  // as far as the writer knows, until BeginScreen
}

namespace {

// The screen's settings, in the bytes of the next update: the cursor hidden, the
// scrolling region the whole screen, the attributes reset, then `modes`.
void PutScreenSettings(const char* modes, int length) {
  const TerminalFacts& f = *Model().facts;
  PutCapability(f.cursorHidden);
  shown.cursorVisible = false;
  if (f.scrollRegion != nullptr) PutCapability(FillCapability(f.scrollRegion, 0, Model().rows - 1));
  PutCapability(f.attributesOff);
  if (!CombinedRenditions()) PutCapability(f.coloursOff);
  SetCursor(ModelCursor{Cursor().row, Cursor().column, kLookDefault});
  Put(modes, length);
}

}  // namespace

void BeginScreen(const char* asking, int askingLength, const char* modes, int length) {
  Put(asking, askingLength);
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
  if (!visible && shown.cursorVisible) {
    PutCapability(Model().facts->cursorHidden);
    shown.cursorVisible = false;
  }
  bool cleared = shown.clearPending;
  if (cleared) EraseTerminal(rows, columns);
  RowSurvey survey;
  for (int r = 0; r < rows; ++r) SurveyRow(r, columns, &survey);
  if (!cleared) MoveRowsIfShorter(rows, columns, &survey);
  for (int r = 0; r < rows; ++r) {
    if (survey.changed[r] > 0) PaintRow(r, columns);
  }
  if (visible) {
    MoveTo(frame.cursorRow, frame.cursorColumn);
    if (!shown.cursorVisible) {
      PutCapability(Model().facts->cursorNormal);
      shown.cursorVisible = true;
    }
  }
  Flush();
  writer.frame = nullptr;
}

bool CursorHidden() { return !shown.cursorVisible; }

u32 RowHash(const u16* cells, int columns) {
  u16 hash = 0;
  for (int c = 0; c < columns; ++c) hash = u16(hash + HashTerm(cells[c], c));
  return hash;
}

}  // namespace lnx
