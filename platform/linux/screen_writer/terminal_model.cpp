// SPDX-License-Identifier: MIT
// The model of the terminal and its steps (see terminal_model.h).
#include "platform/linux/screen_writer/terminal_model.h"

#include <cstring>
#include <initializer_list>

#include "platform/linux/screen_writer/looks.h"

namespace lnx {

namespace {

ModelCursor modelCursor = {kUnknownPosition, kUnknownPosition, kLookUnknown};
TerminalModel model = {};

// The output of one update: a whole repaint with a change of attributes at every
// cell takes about 2,000 x 20 bytes, so one buffer nearly always holds it; the
// writer sends what it holds early when a step could overfill it.
constexpr int kOutputSize = 65536;
static_assert(kOutputSize > 2 * kOutputSlack);
static_assert(kOutputSlack >= kLookBytesRoom + 4, "a change of look and a glyph fit one step");

// Capability strings filled in with small parameters, kept once made: a cursor
// motion is asked for many times in every update. Longer results are not kept.
constexpr int kCachedLength = 15;
constexpr int kMaximumCount = 128;  // counts of cells or rows an update can ask for
static_assert(kMaximumCount > kModelColumns && kMaximumCount > kModelRows);

struct Filled {
  u8 length;
  char bytes[kCachedLength];
};
constexpr u8 kNotKept = 0xFF;
struct FilledCache {
  Filled moveTo[kModelRows][kModelColumns];
  Filled rowTo[kModelRows];
  Filled columnTo[kModelColumns];
  Filled right[kMaximumCount];
  Filled left[kMaximumCount];
  Filled up[kMaximumCount];
  Filled down[kMaximumCount];
  Filled repeatBlank[kMaximumCount];
};
FilledCache filled = {};

// The bytes of the update being built.
struct Output {
  char bytes[kOutputSize];
  int length;
};
Output out = {};


// A capability with its parameters, from `cache` where it was made before, into
// `buffer` of `room` bytes. Returns the count of bytes, or -1 when the terminal lacks
// the capability or the bytes do not fit.
int FillCached(char* buffer, int room, Filled* cache, const char* capability, int first, int second = 0) {
  if (capability == nullptr) return -1;
  if (cache != nullptr && cache->length != 0 && cache->length != kNotKept) {
    if (cache->length > room) return -1;
    std::memcpy(buffer, cache->bytes, cache->length);
    return cache->length;
  }
  int n = CopyCapability(buffer, room, FillCapability(capability, first, second));
  if (cache != nullptr && n > 0) {
    cache->length = n <= kCachedLength ? u8(n) : kNotKept;
    if (n <= kCachedLength) std::memcpy(cache->bytes, buffer, size_t(n));
  }
  return n;
}

Filled* CountSlot(Filled* table, int count) { return count >= 0 && count < kMaximumCount ? &table[count] : nullptr; }

void PrepareFloors() {
  const TerminalFacts& f = *model.facts;
  char scratch[64];
  auto floor = [&](const char* capability, int first, int second) {
    return FillCached(scratch, int(sizeof scratch), nullptr, capability, first, second);
  };
  model.floors = {floor(f.moveTo, 0, 0), floor(f.rowTo, 0, 0), floor(f.columnTo, 0, 0), floor(f.right, 0, 0),
                   floor(f.left, 0, 0), floor(f.up, 0, 0), floor(f.down, 0, 0)};
  model.stepFloor = model.floors.moveTo;
  for (int n : {model.floors.right, model.floors.columnTo}) {
    if (n > 0 && (model.stepFloor < 0 || n < model.stepFloor)) model.stepFloor = n;
  }
}


// Keeps `bytes`, `n` of them, in `best` where they are fewer than the best so far
// (`*bestLength`, -1 for none); a count of -1 is no way at all.
void KeepShorter(char* best, int* bestLength, const char* bytes, int n) {
  if (n >= 0 && (*bestLength < 0 || n < *bestLength)) {
    std::memcpy(best, bytes, size_t(n));
    *bestLength = n;
  }
}

// Whether a motion whose parameter 0 takes `floor` bytes may beat the best so far.
bool Worth(int bestLength, int floor) { return floor >= 0 && (bestLength < 0 || bestLength > floor); }

// The bytes of the cheapest way from the cursor's row, which is known, to `row`,
// keeping the column, into `vertical`; returns their count, or -1 where the terminal
// has none.
int VerticalBytes(int row, char* vertical) {
  const TerminalFacts& f = *model.facts;
  int rows = row - modelCursor.row;
  if (rows == 0) return 0;
  char trial[32];
  int verticalLength = -1;
  if (rows > 0 && rows <= 3) {
    int one = CopyCapability(trial, 8, f.down1);
    if (one > 0) {
      for (int i = 1; i < rows; ++i) std::memcpy(trial + i * one, trial, size_t(one));
      KeepShorter(vertical, &verticalLength, trial, one * rows);
    }
  }
  if (Worth(verticalLength, model.floors.rowTo)) {
    KeepShorter(vertical, &verticalLength, trial, FillCached(trial, 32, &filled.rowTo[row], f.rowTo, row));
  }
  if (rows > 0 && Worth(verticalLength, model.floors.down)) {
    KeepShorter(vertical, &verticalLength, trial, FillCached(trial, 32, CountSlot(filled.down, rows), f.down, rows));
  }
  if (rows < 0 && Worth(verticalLength, model.floors.up)) {
    KeepShorter(vertical, &verticalLength, trial, FillCached(trial, 32, CountSlot(filled.up, -rows), f.up, -rows));
  }
  return verticalLength;
}

// The bytes of the cheapest way from the cursor's column to `column` in the row,
// into `horizontal`; returns their count, or -1 where the terminal has none. The
// cursor's row is known, its column may not be.
int HorizontalBytes(int column, char* horizontal) {
  const TerminalFacts& f = *model.facts;
  if (modelCursor.column == column) return 0;
  char trial[32];
  int horizontalLength = -1;
  int cr = CopyCapability(trial, 8, f.carriageReturn);
  if (cr > 0 && column == 0) KeepShorter(horizontal, &horizontalLength, trial, cr);
  int known = modelCursor.column;
  if (known != kUnknownPosition && column > known && Worth(horizontalLength, model.floors.right)) {
    KeepShorter(horizontal, &horizontalLength, trial,
                FillCached(trial, 32, CountSlot(filled.right, column - known), f.right, column - known));
  }
  if (known != kUnknownPosition && column < known && Worth(horizontalLength, model.floors.left)) {
    KeepShorter(horizontal, &horizontalLength, trial,
                FillCached(trial, 32, CountSlot(filled.left, known - column), f.left, known - column));
  }
  if (Worth(horizontalLength, model.floors.columnTo)) {
    KeepShorter(horizontal, &horizontalLength, trial,
                FillCached(trial, 32, &filled.columnTo[column], f.columnTo, column));
  }
  if (cr > 0 && column > 0 && Worth(horizontalLength, cr + model.floors.right)) {
    int more = FillCached(trial + cr, 32 - cr, CountSlot(filled.right, column), f.right, column);
    if (more > 0) KeepShorter(horizontal, &horizontalLength, trial, cr + more);
  }
  return horizontalLength;
}

// The bytes of the cheapest way from the cursor's place to (row, column), into
// `buffer`; returns their count. Where the place is known, the cheapest way to the
// row (a vertical motion keeps the column) and the cheapest way to the column are
// put together; absolute addressing always works. Filling in a capability takes long
// the first time, so a capability with parameters is tried only where it can beat
// the best way found before it: in the encodings terminals use, no result is
// shorter than that for the parameter 0 (the floors of TerminalModel).
int MoveBytes(int row, int column, char* buffer) {
  const TerminalFacts& f = *model.facts;
  char best[64];
  int bestLength = -1;
  if (modelCursor.row != kUnknownPosition) {
    char vertical[32];
    char horizontal[32];
    int verticalLength = VerticalBytes(row, vertical);
    int horizontalLength = HorizontalBytes(column, horizontal);
    if (verticalLength >= 0 && horizontalLength >= 0) {
      std::memcpy(best, vertical, size_t(verticalLength));
      std::memcpy(best + verticalLength, horizontal, size_t(horizontalLength));
      bestLength = verticalLength + horizontalLength;
    }
  }
  char trial[32];
  if (row == 0 && column == 0) KeepShorter(best, &bestLength, trial, CopyCapability(trial, 32, f.home));
  if (Worth(bestLength, model.floors.moveTo)) {
    KeepShorter(best, &bestLength, trial, FillCached(trial, 32, &filled.moveTo[row][column], f.moveTo, row, column));
  }
  if (bestLength < 0) return 0;  // only a broken description gets here
  std::memcpy(buffer, best, size_t(bestLength));
  return bestLength;
}

}  // namespace

void StartModel(const TerminalFacts& facts, ByteSink sink) {
  model.facts = &facts;
  model.sink = sink;
  filled = {};
  out.length = 0;
  PrepareFloors();
}

int FillInto(char* buffer, int room, const char* capability, int first, int second) {
  return FillCached(buffer, room, nullptr, capability, first, second);
}

int RepeatBytes(char* buffer, int room, u8 character, int count) {
  return FillCached(buffer, room, character == ' ' ? CountSlot(filled.repeatBlank, count) : nullptr,
                    model.facts->repeatLast, character, count);
}

void FlushOutput() {
  if (out.length > 0) model.sink(out.bytes, out.length);
  out.length = 0;
}

// Room for one more step's bytes.
char* OutputRoom() {
  if (out.length > kOutputSize - kOutputSlack) FlushOutput();
  return out.bytes + out.length;
}

void OutputAdded(int length) { out.length += length; }

int OutputLength() { return out.length; }
void CutOutput(int length) { out.length = length; }
bool OutputHalfFull() { return out.length > kOutputSize / 2; }

void PutBytes(const char* bytes, int length) {
  if (length <= 0) return;
  std::memcpy(OutputRoom(), bytes, size_t(length));
  out.length += length;
}

void PutCapability(const char* capability) {
  int n = CopyCapability(OutputRoom(), kOutputSlack, capability);
  if (n > 0) out.length += n;
}

void SetLook(int look) {
  if (modelCursor.look == look) return;
  out.length += LookBytes(modelCursor.look, look, OutputRoom());
  modelCursor.look = look;
}

int LookCost(int from, int to) {
  if (from == to) return 0;
  char scratch[kOutputSlack];
  return LookBytes(from, to, scratch);
}


// After the last column the cursor's place depends on the terminal: not known.
void AdvanceCursor(int cells) {
  modelCursor.column += cells;
  if (modelCursor.column >= model.columns) modelCursor.row = modelCursor.column = kUnknownPosition;
}


void MoveTo(int row, int column) {
  if (modelCursor.row == row && modelCursor.column == column) return;
  out.length += MoveBytes(row, column, OutputRoom());
  modelCursor.row = row;
  modelCursor.column = column;
}

int MoveCost(int row, int column) {
  if (modelCursor.row == row && modelCursor.column == column) return 0;
  char scratch[64];
  return MoveBytes(row, column, scratch);
}


const ModelCursor& CursorAndLook() { return modelCursor; }
void SetCursorAndLook(const ModelCursor& cursor) { modelCursor = cursor; }

const TerminalModel& Model() { return model; }

void SetModelSize(int rows, int columns) {
  model.rows = rows;
  model.columns = columns;
}

}  // namespace lnx
