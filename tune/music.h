// SPDX-License-Identifier: MIT
// The music-string interpreter: reads a text of one-letter commands (notes, rests,
// pauses, octave, length, tempo, articulation) and sounds it through the sound
// layer. The PlayState record lives for the whole run, so a piece can be spread
// over several strings that are played one after another.
#pragma once

#include "platform/types.h"

// A counted text in the music-string notation: a 16-bit length and the characters,
// with no terminator. Any byte value may occur in it.
struct MusicString {
  u16 length;
  const char* text;
};

// What persists from one note to the next and from one string to the next.
struct PlayStateRecord {
  u16 tempo = 120;        // 32 to 999; a whole note lasts 8 x floor(30,720 / tempo) time units
  u16 noteLength = 4;     // 1 to 64; a note without a length of its own lasts 1/noteLength
  u16 articulation = 7;   // eighths of a note that sound: 8 legato, 7 normal, 6 staccato
  u8 octaveShift = 2;     // 0 to 6: six minus the current octave (octave 4 at start)
};

// The one PlayState of the run. It starts with the values above and changes only as
// strings are played, or when ResetPlayer starts the run over.
extern PlayStateRecord PlayState;

// Starts the run over: the PlayState as above and the sound layer unprepared, so
// that the next PlayMusic begins with the one-time set-up, as the first of a run
// does. For a player that goes through its strings twice (once without sound, to
// learn their length) and for tests, which each begin a run of their own.
void ResetPlayer();

// Fourteen frequencies in Hz, highest first: entries 1 to 12 are the twelve notes
// of octave 6 from B down to C, entry 0 the C above (B sharp) and entry 13 the B
// below (C flat). A pitch in octave o is its entry shifted right by 6 - o.
constexpr u16 kPitchCount = 14;
extern const u16 PitchTable[kPitchCount];

// What NextSymbol reports at the end of the text; every real symbol is a byte.
constexpr u16 kEndOfText = 0x100;

// A number as ReadNumber gives it: its value and how many digits it had.
struct NumberRead {
  u16 value;   // 0 to 999
  u8 digits;   // 0 to 3
};

// Interprets `music` from its first character to its last with the current
// PlayState. Prepares the sound layer first (which acts only on the first call of
// the run), and turns the speaker off at the end unless the text is empty. Returns
// after the last note or pause of the text has been waited out. Each note, rest and
// pause is told to the platform's score (platform/score.h) before it sounds, and each
// symbol skipped and each command that does nothing or less than its text seems to
// ask to the platform's findings (platform/findings.h), with its offset in the text;
// nothing is refused, and what sounds is the same whatever the platform does with
// them.
void PlayMusic(MusicString music);

// The two reading steps of the text PlayMusic is interpreting. NextSymbol skips
// blanks (00h to 20h) and gives the next character, a lower-case letter as its
// capital, or kEndOfText. ReadNumber reads up to three digits, blanks between them
// skipped; a separator (21h to 2Fh) behind them or in their place is used up, any
// other symbol is left for the command loop.
u16 NextSymbol();
NumberRead ReadNumber();

// Sounds one note of `frequency` Hz (0 for a rest) that lasts 1/`length` of a whole
// note (length 1 to 64), with the current tempo and articulation: the sounding part
// first, then the silent rest of the note. A legato note has no silent part and
// leaves its tone held into whatever comes next.
void PlayNote(u16 frequency, u16 length);
