// SPDX-License-Identifier: MIT
// The kinds of finding that the music-string interpreter tells the platform of
// (platform/findings.h), in a header of their own so that every view of that header
// shares them: the one every backend implements, and MS-DOS's (platform/dos/include/).
#pragma once

#include "platform/types.h"

// What was found. Each kind is told with the offset of the place in the text, in
// bytes from 0 at its first byte, and a value as listed.
enum FindingKind : u8 {
  // A symbol read where a command was looked for and skipped; at the symbol, and its
  // value is the symbol (a letter as its capital).
  kNoCommand = 1,        // a letter or another character that starts no command
  kStrayDigit,           // a digit where no number is read (a number's fourth digit,
                         // a digit behind a separator that ended a number, a lone one)
  kStraySign,            // "#", "+" or "-" not directly behind a note letter
                         // (also one that a note's length reading used up: "C #", "C4#")
  kSecondSign,           // a second sign behind a note letter ("C--"), used up;
                         // at that sign, the value the sign
  kNoDottedNote,         // a "." that a note's length reading used up ("C4."); at the dot

  // A command that does nothing, or less than its text seems to ask; at the
  // command's letter (">" and "<" included).
  kTempoMissing,         // "T" without a number
  kTempoTooSlow,         // "T" below 32; the value is the number read
  kLengthMissing,        // "L" without a number
  kLengthOutOfRange,     // "L" 0 or above 64; the number
  kOctaveMissing,        // "O" without a number
  kOctaveOutOfRange,     // "O" above 6; the number
  kOctaveUpAtTop,        // ">" in octave 6
  kOctaveDownAtBottom,   // "<" in octave 0
  kNoArticulation,       // "M" followed by no "L", "N" or "S"; the value is the symbol
                         // it used up (a letter as its capital), or kEndOfText (100h)
  kNumberIsRest,         // "N" 85 to 96: a rest rather than a note; the number
  kNumberOutOfRange,     // "N" above 96: nothing at all; the number
  kPauseMissing,         // "P" without a number: the speaker silenced, no pause
  kPauseZero,            // "P" 0: the same
  kNoteLengthOutOfRange, // a note letter's own length 0 or above 64, so that the
                         // note takes the current length; at the letter, the number
};

// The last kind, for tables indexed by kind.
constexpr u8 kLastFindingKind = kNoteLengthOutOfRange;
