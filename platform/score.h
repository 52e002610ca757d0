// SPDX-License-Identifier: MIT
// The score: what the music-string interpreter tells the platform of each note, rest
// and pause it plays, as the text spelled it, just before it sounds. The speaker
// (speaker.h) hears only tones and waits; a backend that lists the notes or writes
// them into a MIDI file learns here what they are (C sharp or D flat, the length as a
// fraction, the tempo and articulation in force) and takes their times from the
// speaker's waits that follow. A backend without a use for it does nothing.
#pragma once

#include "platform/types.h"

// One note, rest or pause, told before any of its speaker operations; the waits up
// to the next one (or the end of the run) are its time.
struct PlayedNote {
  u8 command;       // 'A' to 'G' a note by letter, 'N' a note or rest by number, 'P' a pause
  u8 sign;          // behind a letter: '#' or '+' (sharp), '-' (flat), or 0
  u8 octave;        // the octave in force, 0 to 6 (octave 2's A is 440 Hz)
  u8 articulation;  // eighths of a note that sound: 8 legato, 7 normal, 6 staccato
  u16 number;       // 'N': the number read, 0 to 96 (1 is C of octave 0; 0 and 85 to 96 rest)
  u16 length;       // notes and rests: 1 to 64, a note of 1/length; 'P': the n of 1/n, 0 to 999
  u16 frequency;    // Hz of the tone; 0 for a rest or a pause
  u16 tempo;        // 32 to 999
  u16 wholeNote;    // time units of a whole note at this tempo
};

void NotePlayed(const PlayedNote& note);
