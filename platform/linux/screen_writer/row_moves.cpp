// SPDX-License-Identifier: MIT
// The screen writer's survey of the rows and its moves of rows: each row's changed
// cells and hashes in one pass, and the rows that the terminal shows already but
// elsewhere, moved there with the terminal's line deletion and insertion where that
// is shorter than writing them again (see writer_state.h).
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/linux/screen_writer/looks.h"
#include "platform/linux/screen_writer/screen_writer.h"
#include "platform/linux/screen_writer/terminal_model.h"
#include "platform/linux/screen_writer/writer_state.h"

namespace lnx {
namespace {

using u64 = std::uint64_t;

// ---- The survey ------------------------------------------------------------------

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
  const u32* seen = ShownRow(row);
  if (columns == kWideColumns) {
    SurveyRowOf<kWideColumns>(line, seen, columns, row, survey);
  } else if (columns == kWideColumns / 2) {
    SurveyRowOf<kWideColumns / 2>(line, seen, columns, row, survey);
  } else {
    SurveyRowOf<0>(line, seen, columns, row, survey);
  }
}

// ---- Finding the rows that moved -------------------------------------------------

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
  const u32* seen = ShownRow(shownRow);
  if (columns == kWideColumns) return SameRowOf<kWideColumns>(line, seen, columns);
  if (columns == kWideColumns / 2) return SameRowOf<kWideColumns / 2>(line, seen, columns);
  return SameRowOf<0>(line, seen, columns);
}

// Whether moving rows may pay at all: the terminal deletes and inserts lines and
// keeps none beyond the screen, and two rows change at least.
bool MovesMayPay(int rows, const int* changedCount) {
  const TerminalFacts& f = *Model().facts;
  if (f.memoryAbove || f.memoryBelow) return false;
  bool deletes = f.deleteLine != nullptr || f.deleteLines != nullptr;
  bool inserts = f.insertLine != nullptr || f.insertLines != nullptr;
  if (!deletes || !inserts) return false;
  int changedRows = 0;
  for (int r = 0; r < rows; ++r) changedRows += changedCount[r] > 0;
  return changedRows >= 2;  // a move takes more bytes than one row can save
}

// Which wanted row the terminal shows where: bit `from` of shows[r] says that
// terminal row `from` shows wanted row r. Only rows that change can gain; the others
// are left out of the bands.
static_assert(kGridRows <= 32, "a row of `shows` fits in a word");
void FindShownRows(int rows, int columns, const RowSurvey& survey, u32* shows) {
  RowsByHash byHash = {};
  for (int from = 0; from < rows; ++from) {
    if (survey.shownHash[from] != kUnknownRow) AddRowByHash(&byHash, survey.shownHash[from], from);
  }
  for (int r = 0; r < rows; ++r) {
    if (survey.changed[r] == 0) continue;
    u32 candidates = RowsWithHash(byHash, survey.wantedHash[r]);
    for (candidates &= ~(1u << r); candidates != 0; candidates &= candidates - 1) {
      int from = __builtin_ctz(candidates);
      if (RowMoved(r, from, columns)) shows[r] |= 1u << from;
    }
  }
}

// A band of rows [first, last] that shows, shifted by `shift`, what the terminal
// has, and its gain in cells not to be written.
struct Band {
  int first;
  int last;
  int shift;
  int gain;
};

// The band of the greatest gain (none, a gain of 0, where no row shows elsewhere).
// Each band is walked from its first row, along its diagonal of `shows`; a band
// starts where the row above does not show the row above `from`.
Band BestBand(int rows, const u32* shows, const int* changedCount) {
  Band best = {0, -1, 0, 0};
  for (int r = 0; r < rows; ++r) {
    u32 starts = shows[r] & ~(r > 0 ? shows[r - 1] << 1 : 0u);
    for (; starts != 0; starts &= starts - 1) {
      int from = __builtin_ctz(starts);
      int gain = 0;
      int last = r;
      for (; last < rows && last + from - r < rows && (shows[last] >> (last + from - r) & 1u) != 0; ++last) gain += changedCount[last];
      if (gain > best.gain) best = Band{r, last - 1, from - r, gain};
    }
  }
  return best;
}

// ---- Moving rows -----------------------------------------------------------------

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
  const ModelCursor& now = CursorAndLook();
  if (LookOf(now.look).foreground < 0 && LookOf(now.look).erasable && now.look != kLookUnknown) return now.look;
  return kLookDefault;
}

// Deletes and inserts the lines that move rows [top, bottom] of the terminal up by
// `shift` rows (down for a negative shift), with the look `fill` set, if that takes
// fewer bytes than `gain`. Else, or where the terminal cannot, nothing changes and the
// result is false.
bool PutLineMoves(int top, int bottom, int shift, int fill, int gain) {
  const TerminalFacts& f = *Model().facts;
  int count = shift > 0 ? shift : -shift;
  // Deleting at the top of the band pulls it up and inserting below its end closes
  // the gap again, so that the rows below stay; for a move down, the other way
  // round. Where the band reaches the terminal's last row, one half does.
  int deleteAt = shift > 0 ? top : bottom - count + 1;
  int insertAt = shift > 0 ? bottom - count + 1 : top;
  bool toBottom = bottom == Model().rows - 1;
  bool doDelete = shift > 0 || !toBottom;
  bool doInsert = shift < 0 || !toBottom;

  // The bytes are tried in the output; a move that does not pay takes them back, with
  // the cursor and the look of the model.
  const ModelCursor saved = CursorAndLook();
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
    OutputAdded(LinesBytes(f.deleteLine, f.deleteLines, count, OutputRoom()));
  }
  if (doInsert) {
    MoveTo(insertAt, 0);
    OutputAdded(LinesBytes(f.insertLine, f.insertLines, count, OutputRoom()));
  }
  if (OutputLength() - savedLength >= gain) {
    CutOutput(savedLength);
    SetCursorAndLook(saved);
    return false;
  }
  return true;
}

// The model follows a move of rows [top, bottom] by `shift`: the band's rows moved
// (the grid's rows lie one after the other), the `count` new ones from `firstNew`
// on blanks of the look `fill`.
void MoveShownRows(int top, int bottom, int shift, int columns, int fill) {
  int count = shift > 0 ? shift : -shift;
  int firstNew = shift > 0 ? bottom - count + 1 : top;
  u32 blank = fill == kLookDefault ? 0 : kShownValid | u32(fill << 8 | 0x20);
  u32* band = ShownRow(top);
  std::size_t kept = sizeof(u32) * kWideColumns * std::size_t(bottom - top + 1 - count);
  if (shift > 0) {
    std::memmove(band, band + count * kWideColumns, kept);
  } else {
    std::memmove(band + count * kWideColumns, band, kept);
  }
  for (int r = firstNew; r < firstNew + count; ++r) {
    for (int c = 0; c < kWideColumns; ++c) ShownRow(r)[c] = c < columns ? blank : 0;
  }
}

// Moves rows [top, bottom] of the terminal up by `shift` rows (down for a negative
// shift) with the terminal's line deletion and insertion, and notes the rows that
// came in as blanks of the look set, if that takes fewer bytes than `gain`. Else, or
// where the terminal cannot, nothing changes and the result is false.
bool MoveRows(int top, int bottom, int shift, int columns, int gain) {
  int count = shift > 0 ? shift : -shift;
  int firstNew = shift > 0 ? bottom - count + 1 : top;
  int fill = FillLook(firstNew, columns);
  if (!PutLineMoves(top, bottom, shift, fill, gain)) return false;
  MoveShownRows(top, bottom, shift, columns, fill);
  return true;
}

}  // namespace

void SurveyRows(int rows, int columns, RowSurvey* survey) {
  for (int r = 0; r < rows; ++r) SurveyRow(r, columns, survey);
}

void MoveRowsIfShorter(int rows, int columns, RowSurvey* survey) {
  int* changedCount = survey->changed;
  if (!MovesMayPay(rows, changedCount)) return;
  if (OutputHalfFull()) FlushOutput();  // the trial below builds in the buffer
  u32 shows[kGridRows] = {};
  FindShownRows(rows, columns, *survey, shows);
  Band best = BestBand(rows, shows, changedCount);
  if (best.gain == 0) return;
  int top = best.shift > 0 ? best.first : best.first + best.shift;
  int bottom = best.shift > 0 ? best.last + best.shift : best.last;
  // The rows that come in blank lose what they showed right.
  int count = best.shift > 0 ? best.shift : -best.shift;
  int firstNew = best.shift > 0 ? bottom - count + 1 : top;
  int gain = best.gain;
  for (int r = firstNew; r < firstNew + count; ++r) gain -= columns - changedCount[r];
  // Each cell not written saves at least a byte; the move must cost less.
  if (!MoveRows(top, bottom, best.shift, columns, gain)) return;
  for (int r = best.first; r <= best.last; ++r) changedCount[r] = 0;
  for (int r = firstNew; r < firstNew + count; ++r) changedCount[r] = columns;
}

u32 RowHash(const u16* cells, int columns) {
  u16 hash = 0;
  for (int c = 0; c < columns; ++c) hash = u16(hash + HashTerm(cells[c], c));
  return hash;
}

}  // namespace lnx
