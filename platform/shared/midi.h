// SPDX-License-Identifier: MIT
// The notes of a run as a Standard MIDI File: format 0, one track, channel 1. Made
// from the lines of notes.h, so it holds what the listing holds:
// - a tempo event at the start and wherever the tempo changes, of the quarter note's
//   true length (a whole note of the notation lasts its time units, a unit being
//   65,536 / (1,193,182 x 54) s, so T120 is about 115 quarter notes a minute);
// - a program change, General MIDI's program chosen (81, "Lead 1 (square)", unless
//   another is asked for), given by its number in General MIDI's list, 1 to 128,
//   and written as that number minus 1, as the file format counts;
// - for each note a note-on (velocity 100) at its start and a note-off where its tone
//   stops: at the end of its sounding part, or later where the tone is held on
//   through rests behind it, as the speaker holds it; the note number is MidiKey's;
// - the end of the track where the last note, rest or pause ends.
// Music without any time (an empty string, a text of no commands) is a header and
// an end of track alone.
//
// Times are in ticks of 1/7,680 of a quarter note, and every event lies on the tick
// nearest to its true time as a reader counts the ticks with the tempos of the file:
// at every tempo a time unit is at least 4 ticks, so that is within 1/8 of a unit,
// however long the music. (A tempo's microseconds are whole, so its ticks never keep
// exact step with the units; at tempos whose quarter note divides 7,680 units, T120
// and T240 among them, a unit is a whole number of ticks, and events fall on the
// grid of the notes for the first million ticks or more.)
//
// The bytes go to a sink as they are made; the header, which holds the track's
// length, is made apart (Header), so that a writer can count the bytes in a first
// run and write them in a second, as the WAV file is written.
#pragma once

#include <stdint.h>

#include "platform/shared/notes.h"

namespace midi {

using notes::u64;

constexpr u16 kTicksPerQuarter = 7680;
constexpr u8 kDefaultProgram = 81;     // General MIDI's "Lead 1 (square)"
constexpr u8 kHighestProgram = 128;
constexpr u8 kVelocity = 100;
constexpr u32 kHeaderBytes = 22;       // the MThd chunk and the MTrk chunk's own header

// Takes `count` bytes of the track; none to count them alone.
using Sink = void (*)(void* context, const u8* bytes, u32 count);

struct Writer {
  Sink sink = nullptr;
  void* context = nullptr;
  u8 program = kDefaultProgram;
  u64 bytes = 0;             // track bytes so far
  bool started = false;      // the first tempo and the program change are out
  u64 lastTick = 0;          // of the last event
  u64 end = 0;               // the time unit at which the last line ends
  // The tempo in force: its quarter note in microseconds, and the tick at which it
  // began with the time of that tick as a reader of the file counts it (in
  // microseconds x ticks a quarter).
  u32 quarterMicroseconds = 0;
  u64 tempoTick = 0, tempoTime = 0;
  // The note sounding, whose note-off is due at `offUnit`.
  bool sounding = false;
  u8 key = 0;
  u64 offUnit = 0;
};

// Begins a track for `program` (1 to 128) whose bytes go to `sink`.
void Start(Writer& writer, u8 program, Sink sink, void* context);
// Adds a line: the lines of a run, in their order.
void Add(Writer& writer, const notes::Line& line);
// Ends the track (the last note-off, the end of track) and returns its length in
// bytes, which the header says.
u64 Finish(Writer& writer);

// The file's header for a track of `trackBytes` bytes: MThd (format 0, one track,
// the ticks a quarter note) and the MTrk chunk's identifier and length.
void Header(u32 trackBytes, u8 out[kHeaderBytes]);

// The microseconds of a quarter note of `quarterUnits` time units, rounded, as a
// tempo event gives them.
u32 QuarterMicroseconds(u32 quarterUnits);

}  // namespace midi
