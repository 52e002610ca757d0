// SPDX-License-Identifier: MIT
// The notes of a run as lines of a listing: each note, rest and pause the interpreter
// tells of (platform/score.h), with the time unit it starts on and how much of it the
// speaker sounds, measured from the speaker operations that follow it. The listing of
// the Linux bravolt --notes, the MIDI file (midi.h) and the simulated PC's record
// are all made of these lines, so they agree with each other and with what is heard.
// Plain code without the C library: the browser's module links it too.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/score.h"

namespace notes {

using u64 = uint64_t;

// One note, rest or pause and its time. Its time units are sound + silent; the
// sounding ones come first. A rest sounds only where it goes on with a tone held
// into it (a legato note before it, which no pause or string end has silenced).
struct Line {
  PlayedNote note;
  u64 start;    // the time unit it starts on, counted from the start of the run
  u64 sound;    // units in which the speaker sounds
  u64 silent;   // units of silence
};

// True for a note, false for a rest or a pause.
constexpr bool IsNote(const PlayedNote& note) { return note.frequency != 0; }
constexpr bool IsPause(const PlayedNote& note) { return note.command == 'P'; }

// The MIDI note number of a note, by its musical name: octave 2's A (440 Hz) is 69,
// the notation's octave n being the scientific octave n + 2; a sharp or flat moves it
// a semitone (B sharp is the next octave's C, C flat the B below). -1 for a rest or
// a pause.
int MidiKey(const PlayedNote& note);

// The name of a note as the text spelled it, with the octave of the notation: "C4",
// "C#4" (for C# and C+), "Db4" (for D-), "B#6", "Cb0"; a note by number has the name
// of its pitch, with a sharp where it needs a sign ("N50" is "C#4"). "rest" and
// "pause" otherwise. Returns the length; at most 7 characters, no terminator.
size_t Name(const PlayedNote& note, char* out);

// The line timer follows a run: told of each note as the interpreter tells of it and of each
// speaker operation, it times the lines and hands each to `done` once the next one
// begins (the last at Finish).
struct LineTimer {
  void (*done)(void* context, const Line& line) = nullptr;
  void* context = nullptr;
  u64 now = 0;           // time units waited since the start of the run
  bool sounding = false; // the speaker is on
  bool open = false;     // `line` has begun and is not yet handed on
  Line line = {};
};

void Tell(LineTimer& lineTimer, const PlayedNote& note);
void Speaker(LineTimer& lineTimer, bool on);
void Wait(LineTimer& lineTimer, u16 units);
void Finish(LineTimer& lineTimer);

// The listing: a header line naming the columns, then one line for each note, each
// ending with a line feed. Columns are separated by blanks and hold no blank:
//   start         m:ss.mmm, the start in minutes, seconds and milliseconds (rounded)
//   unit          the time unit it starts on
//   note          Name() above
//   length        1/n of a whole note; a pause without time (P0) is 0
//   sound silent  the time units in which the speaker sounds, and those of silence
//   hz            the frequency of the tone, "-" for a rest or a pause
//   midi          MidiKey() above, "-" for a rest or a pause
//   tempo         the T in force
//   articulation  legato, normal or staccato
// Every column but the last is as wide as below, or its text and one blank where
// that is longer.
inline constexpr char kHeader[] = "start     unit    note  length sound silent hz    midi tempo articulation\n";
constexpr size_t kLineRoom = 160;
// Writes the listing's line of `line` into `out` and returns its length.
size_t Format(const Line& line, char* out);

// The time a number of time units lasts, in whole milliseconds (rounded): a unit is
// 65,536 / (1,193,182 x 54) s.
u64 Milliseconds(u64 units);

}  // namespace notes
