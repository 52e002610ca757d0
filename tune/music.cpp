// SPDX-License-Identifier: MIT
// The music-string interpreter. One command loop reads a symbol and dispatches on
// it; two small readers (NextSymbol, ReadNumber) walk the text front to back, once,
// in place. All musical arithmetic (pitch, durations, articulation) is done here in
// 16-bit unsigned integers; the sound layer only sounds and waits.
#include "tune/music.h"

#include "platform/findings.h"
#include "platform/score.h"
#include "platform/speaker.h"
#include "tune/sound.h"

PlayStateRecord PlayState;

void ResetPlayer() {
  PlayState = PlayStateRecord{};
  SoundState = SoundLayerState{};
}

// Highest first; the order is the table's meaning (entry 1 is B of octave 6, entry
// 12 its C), and note letters and signs index it.
const u16 PitchTable[kPitchCount] = {
    8372,  // 0  C above octave 6's B, reached as B sharp
    7902,  // 1  B
    7458,  // 2  A sharp, B flat
    7040,  // 3  A
    6644,  // 4  G sharp, A flat
    6272,  // 5  G
    5920,  // 6  F sharp, G flat
    5588,  // 7  F, E sharp
    5274,  // 8  E, F flat
    4978,  // 9  D sharp, E flat
    4698,  // 10 D
    4434,  // 11 C sharp, D flat
    4186,  // 12 C
    3952,  // 13 B below octave 6's C, reached as C flat
};

namespace {

// ---- Constants of the notation ------------------------------------------------------

constexpr u32 kWholeNoteDividend = 30720;  // a whole note is 8 x floor(30,720 / tempo)
constexpr u16 kWholeNoteFactor = 8;
constexpr u16 kSlowestTempo = 32;
constexpr u16 kMaxNoteLength = 64;         // the largest note length: 1/64 of a whole note
constexpr u8 kHighestOctave = 6;
constexpr u8 kMaxDigits = 3;
constexpr u16 kLegato = 8, kNormal = 7, kStaccato = 6;
constexpr u16 kHighestNoteNumber = 84;     // "N": B of octave 6
constexpr u16 kHighestRestNumber = 96;     // "N" 85 to 96 are rests
constexpr u16 kSemitones = 12;

// Every duration fits 16 bits unsigned: the longest whole note, times the largest
// articulation, before the division by 8.
constexpr u32 kLongestWholeNote = kWholeNoteFactor * (kWholeNoteDividend / kSlowestTempo);
static_assert(kLongestWholeNote == 7680);
static_assert(kLongestWholeNote * kLegato <= 0xFFFF);
// A sounding part must also fit the signed duration of SoundTone.
static_assert(kLongestWholeNote <= 0x7FFF);

// PitchTable entries of the note letters A to G.
constexpr u8 kLetterEntry[7] = {3, 1, 12, 10, 8, 7, 5};

// ---- Reading the text ------------------------------------------------------------------

// The text PlayMusic is interpreting and the position of the next unread character.
struct MusicReader {
  const u8* text = nullptr;
  u16 length = 0;
  u16 position = 0;
};
MusicReader reader;

bool IsDigit(u16 symbol) { return symbol >= '0' && symbol <= '9'; }
bool IsSeparator(u16 symbol) { return symbol >= 0x21 && symbol <= 0x2F; }
bool IsSign(u16 symbol) { return symbol == '#' || symbol == '+' || symbol == '-'; }

// The whole note at the current tempo, in time units. The division comes first.
u16 WholeNote() { return u16(kWholeNoteFactor * u16(kWholeNoteDividend / PlayState.tempo)); }

// ---- Commands ---------------------------------------------------------------------------

// Tells the platform's score of the note, rest or pause that is about to sound: the
// command, sign and number as the text spelled them, its tone, its length and what
// is in force.
void Tell(u8 command, u8 sign, u16 number, u16 frequency, u16 length) {
  PlayedNote played;
  played.command = command;
  played.sign = sign;
  played.octave = u8(kHighestOctave - PlayState.octaveShift);
  played.articulation = u8(PlayState.articulation);
  played.number = number;
  played.length = length;
  played.frequency = frequency;
  played.tempo = PlayState.tempo;
  played.wholeNote = WholeNote();
  NotePlayed(played);
}

// A note letter at offset `at` has been read: an optional sign directly behind it
// (no blanks in between), then an optional length for this note alone. The platform
// is told of a length out of range, and of a sign or a dot that the length reading
// used up as a separator: such a byte is the last one read, behind where the reading
// began.
void PlayLetter(u16 letter, u16 at) {
  u8 entry = kLetterEntry[letter - 'A'];
  u8 sign = 0;
  if (reader.position < reader.length) {
    u8 next = reader.text[reader.position];
    if (next == '#' || next == '+') {
      --entry;
      sign = next;
      ++reader.position;
    } else if (next == '-') {
      ++entry;
      sign = next;
      ++reader.position;
    }
  }
  u16 lengthStart = reader.position;
  NumberRead length = ReadNumber();
  bool ownLength = length.value >= 1 && length.value <= kMaxNoteLength;
  u16 noteLength = ownLength ? length.value : PlayState.noteLength;
  if (length.digits > 0 && !ownLength) TellFinding(kNoteLengthOutOfRange, at, length.value);
  if (reader.position > lengthStart) {
    u16 last = u16(reader.position - 1);
    u8 used = reader.text[last];
    if (IsSign(used)) TellFinding(sign != 0 && length.digits == 0 ? kSecondSign : kStraySign, last, used);
    if (used == '.') TellFinding(kNoDottedNote, last, used);
  }
  u16 frequency = u16(PitchTable[entry] >> PlayState.octaveShift);
  Tell(u8(letter), sign, 0, frequency, noteLength);
  PlayNote(frequency, noteLength);
}

// "N" at offset `at`: a note counted in semitones from C of octave 0 (1) to B of
// octave 6 (84), or a rest (0, no number, 85 to 96); larger numbers do nothing.
void PlayNumberedNote(u16 at) {
  u16 n = ReadNumber().value;
  if (n > kHighestRestNumber) {
    TellFinding(kNumberOutOfRange, at, n);
    return;
  }
  u16 frequency = 0;
  if (n != 0 && n <= kHighestNoteNumber) {
    u16 k = u16(kHighestNoteNumber - n);
    frequency = u16(PitchTable[1 + k % kSemitones] >> (k / kSemitones));
  } else if (n > kHighestNoteNumber) {
    TellFinding(kNumberIsRest, at, n);
  }
  Tell('N', 0, n, frequency, PlayState.noteLength);
  PlayNote(frequency, PlayState.noteLength);
}

// "P" at offset `at`: silence at once, then a pause of 1/n of a whole note when n is
// 1 or more.
void Pause(u16 at) {
  DisconnectSpeaker();
  NumberRead n = ReadNumber();
  Tell('P', 0, 0, 0, n.value);
  if (n.value >= 1) Delay(i16(WholeNote() / n.value));
  else TellFinding(n.digits == 0 ? kPauseMissing : kPauseZero, at, 0);
}

// "M" at offset `at`: the next symbol chooses the articulation; any other symbol is
// used up.
void SetArticulation(u16 at) {
  u16 symbol = NextSymbol();
  switch (symbol) {
    case 'L': PlayState.articulation = kLegato; break;
    case 'N': PlayState.articulation = kNormal; break;
    case 'S': PlayState.articulation = kStaccato; break;
    default: TellFinding(kNoArticulation, at, symbol); break;
  }
}

// Carries out the command that `symbol` starts, the symbol just read. Where a
// command does nothing, or a symbol is skipped, the platform is told of it with the
// symbol's offset.
void RunCommand(u16 symbol) {
  u16 at = u16(reader.position - 1);
  switch (symbol) {
    case 'T': {
      NumberRead tempo = ReadNumber();
      if (tempo.value >= kSlowestTempo) PlayState.tempo = tempo.value;
      else TellFinding(tempo.digits == 0 ? kTempoMissing : kTempoTooSlow, at, tempo.value);
      break;
    }
    case '>':
      if (PlayState.octaveShift > 0) --PlayState.octaveShift;
      else TellFinding(kOctaveUpAtTop, at, 0);
      break;
    case '<':
      if (PlayState.octaveShift < kHighestOctave) ++PlayState.octaveShift;
      else TellFinding(kOctaveDownAtBottom, at, 0);
      break;
    case 'O': {
      NumberRead octave = ReadNumber();
      if (octave.digits > 0 && octave.value <= kHighestOctave) PlayState.octaveShift = u8(kHighestOctave - octave.value);
      else TellFinding(octave.digits == 0 ? kOctaveMissing : kOctaveOutOfRange, at, octave.value);
      break;
    }
    case 'M': SetArticulation(at); break;
    case 'L': {
      NumberRead length = ReadNumber();
      if (length.value >= 1 && length.value <= kMaxNoteLength) PlayState.noteLength = length.value;
      else TellFinding(length.digits == 0 ? kLengthMissing : kLengthOutOfRange, at, length.value);
      break;
    }
    case 'A': case 'B': case 'C': case 'D': case 'E': case 'F': case 'G':
      PlayLetter(symbol, at);
      break;
    case 'N': PlayNumberedNote(at); break;
    case 'P': Pause(at); break;
    default:  // no command: the symbol is skipped
      TellFinding(IsDigit(symbol) ? kStrayDigit : IsSign(symbol) ? kStraySign : kNoCommand, at, symbol);
      break;
  }
}

}  // namespace

// ---- The interpreter's interface -----------------------------------------------------

u16 NextSymbol() {
  while (reader.position < reader.length && reader.text[reader.position] <= 0x20) ++reader.position;
  if (reader.position == reader.length) return kEndOfText;
  u8 c = reader.text[reader.position++];
  if (c >= 'a' && c <= 'z') c = u8(c - 'a' + 'A');
  return c;
}

NumberRead ReadNumber() {
  NumberRead number = {0, 0};
  for (;;) {
    u16 start = reader.position;
    u16 symbol = NextSymbol();
    if (symbol == kEndOfText) break;
    if (IsDigit(symbol)) {
      number.value = u16(number.value * 10 + (symbol - '0'));
      if (++number.digits == kMaxDigits) break;
      continue;
    }
    // A separator is used up; anything else is put back for the command loop
    // (the blanks before it are skipped again there).
    if (!IsSeparator(symbol)) reader.position = start;
    break;
  }
  return number;
}

void PlayNote(u16 frequency, u16 length) {
  u16 note = u16(WholeNote() / length);
  u16 sound = u16(u16(note * PlayState.articulation) / 8);
  u16 rest = u16(note - sound);
  // No silent part happens exactly with legato: the tone is held into what follows.
  SoundTone(frequency, rest == 0 ? i16(-i16(sound)) : i16(sound));
  Delay(i16(rest));
}

void PlayMusic(MusicString music) {
  PrepareSound();
  if (music.length == 0) return;
  reader = MusicReader{reinterpret_cast<const u8*>(music.text), music.length, 0};
  for (u16 symbol = NextSymbol(); symbol != kEndOfText; symbol = NextSymbol()) RunCommand(symbol);
  DisconnectSpeaker();
}
