// SPDX-License-Identifier: MIT
// The Standard MIDI File of the notes (see midi.h).
#include "platform/shared/midi.h"

#include "platform/shared/time_unit.h"

namespace midi {
namespace {

constexpr u64 kUnitNumerator = kUnitMicrosecondsNumerator;  // a unit in microseconds, over kUnitDenominator

// The time of a time unit in microseconds x ticks a quarter note, the scale on
// which a reader of the file counts (ticks x microseconds a quarter):
// 16,384,000,000 x 7,680 / 16,107,957 a unit, or, the common factor 3 taken out,
// kTimeNumerator / kTimeDenominator.
constexpr u64 kTimeNumerator = kUnitNumerator * kTicksPerQuarter / 3, kTimeDenominator = kUnitDenominator / 3;
static_assert(kUnitNumerator * kTicksPerQuarter % 3 == 0 && kUnitDenominator % 3 == 0);
static_assert(kTimeNumerator == 41943040000000ull && kTimeDenominator == 5369319);
constexpr u64 kTimeWhole = kTimeNumerator / kTimeDenominator, kTimePart = kTimeNumerator % kTimeDenominator;

// The largest delta time a variable-length quantity holds (28 bits).
constexpr u64 kLongestDelta = 0x0FFFFFFF;

constexpr u8 kNoteOn = 0x90, kNoteOff = 0x80, kProgramChange = 0xC0;
constexpr u8 kMeta = 0xFF, kTempo = 0x51, kEndOfTrack = 0x2F;
constexpr u8 kReleaseVelocity = 64;

void Put(Writer& w, const u8* bytes, u32 count) {
  if (w.sink) w.sink(w.context, bytes, count);
  w.bytes += count;
}

// The delta time `delta` as a variable-length quantity, then the event's bytes.
void PutEvent(Writer& w, u64 delta, const u8* event, u32 count) {
  u8 out[4 + 8];
  u32 n = 0;
  for (int shift = 21; shift > 0; shift -= 7)
    if (delta >> shift) out[n++] = u8(0x80 | (delta >> shift & 0x7F));
  out[n++] = u8(delta & 0x7F);
  for (u32 i = 0; i < count; ++i) out[n++] = event[i];
  Put(w, out, n);
}

void PutTempo(Writer& w, u64 delta) {
  u32 us = w.quarterMicroseconds;
  const u8 tempo[6] = {kMeta, kTempo, 3, u8(us >> 16), u8(us >> 8), u8(us)};
  PutEvent(w, delta, tempo, 6);
}

// Brings the last event's tick up to where a delta time to `tick` fits one
// quantity, by the tempo in force said again.
void Bridge(Writer& w, u64 tick) {
  while (tick - w.lastTick > kLongestDelta) {
    PutTempo(w, kLongestDelta);
    w.lastTick += kLongestDelta;
  }
}

// An event at `tick`, which is never before the last one.
void Event(Writer& w, u64 tick, const u8* event, u32 count) {
  Bridge(w, tick);
  PutEvent(w, tick - w.lastTick, event, count);
  w.lastTick = tick;
}

// The true time of time unit `unit` on the reader's scale, rounded down; split so
// that every product stays within 64 bits.
u64 TimeOf(u64 unit) {
  u64 whole = unit / kTimeDenominator, part = unit % kTimeDenominator;
  return whole * kTimeNumerator + part * kTimeWhole + part * kTimePart / kTimeDenominator;
}

// The tick nearest to the true time of time unit `unit`, as the tempos so far count
// ticks. A tempo's microseconds are whole, so its ticks do not keep exact step with
// the units; placing every event by its true time keeps it within half a tick of it
// however long the music.
u64 TickAt(const Writer& w, u64 unit) {
  u64 time = TimeOf(unit);
  u64 elapsed = time > w.tempoTime ? time - w.tempoTime : 0;
  u64 tick = w.tempoTick + (elapsed + w.quarterMicroseconds / 2) / w.quarterMicroseconds;
  return tick < w.lastTick ? w.lastTick : tick;
}

// The tempo of `quarterUnits` from time unit `unit` on, its event at that unit's tick.
void ChangeTempo(Writer& w, u64 unit, u32 quarterUnits) {
  u64 tick = TickAt(w, unit);
  Bridge(w, tick);
  w.tempoTime += (tick - w.tempoTick) * w.quarterMicroseconds;
  w.tempoTick = tick;
  w.quarterMicroseconds = QuarterMicroseconds(quarterUnits);
  PutTempo(w, tick - w.lastTick);
  w.lastTick = tick;
}

void NoteOff(Writer& w) {
  const u8 off[3] = {kNoteOff, w.key, kReleaseVelocity};
  Event(w, TickAt(w, w.offUnit), off, 3);
  w.sounding = false;
}

}  // namespace

u32 QuarterMicroseconds(u32 quarterUnits) {
  return u32((quarterUnits * kUnitNumerator + kUnitDenominator / 2) / kUnitDenominator);
}

void Start(Writer& writer, u8 program, Sink sink, void* context) {
  writer = Writer{};
  writer.sink = sink;
  writer.context = context;
  writer.program = program;
}

void Add(Writer& w, const notes::Line& line) {
  const PlayedNote& note = line.note;
  u64 units = line.sound + line.silent;
  // A rest that sounds goes on with the held tone; anything else ends it.
  if (w.sounding) {
    if (!notes::IsNote(note) && line.sound > 0)
      w.offUnit = line.start + line.sound;
    else
      NoteOff(w);
  }
  if (units == 0) return;  // a pause without time has no tempo to tell
  u32 quarterUnits = note.wholeNote / 4;
  if (!w.started) {
    w.started = true;
    w.quarterMicroseconds = QuarterMicroseconds(quarterUnits);
    PutTempo(w, 0);
    const u8 program[2] = {kProgramChange, u8(w.program - 1)};
    PutEvent(w, 0, program, 2);
  } else if (QuarterMicroseconds(quarterUnits) != w.quarterMicroseconds) {
    ChangeTempo(w, line.start, quarterUnits);
  }
  if (notes::IsNote(note)) {
    w.key = u8(notes::MidiKey(note));
    const u8 on[3] = {kNoteOn, w.key, kVelocity};
    Event(w, TickAt(w, line.start), on, 3);
    w.sounding = true;
    w.offUnit = line.start + line.sound;
  }
  w.end = line.start + units;
}

u64 Finish(Writer& w) {
  if (w.sounding) NoteOff(w);
  const u8 end[3] = {kMeta, kEndOfTrack, 0};
  Event(w, w.started ? TickAt(w, w.end) : 0, end, 3);
  return w.bytes;
}

void Header(u32 trackBytes, u8 out[kHeaderBytes]) {
  const u8 header[kHeaderBytes] = {
      'M', 'T', 'h', 'd', 0, 0, 0, 6,
      0, 0,                                           // format 0
      0, 1,                                           // one track
      u8(kTicksPerQuarter >> 8), u8(kTicksPerQuarter),
      'M', 'T', 'r', 'k',
      u8(trackBytes >> 24), u8(trackBytes >> 16), u8(trackBytes >> 8), u8(trackBytes)};
  for (u32 i = 0; i < kHeaderBytes; ++i) out[i] = header[i];
}

}  // namespace midi
