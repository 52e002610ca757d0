// SPDX-License-Identifier: MIT
// The lines of the notes: names, MIDI numbers, timing from the speaker operations,
// and the listing's text.
#include "platform/shared/notes.h"

#include "platform/shared/time_unit.h"

namespace notes {
namespace {

// Semitones above C of the letters A to G.
constexpr int kLetterSemitone[7] = {9, 11, 0, 2, 4, 5, 7};
// The scientific octave of the notation's octave 0, whose C is MIDI note 36.
constexpr int kOctaveOffset = 2;
constexpr int kFirstNumberedKey = 36;  // "N1", C of octave 0
constexpr int kSemitones = 12;

// The names of the twelve pitches of an octave, sharps where a sign is needed.
constexpr char kPitchNames[kSemitones][3] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

// Column widths of the listing, as its header has them.
constexpr size_t kWidths[] = {10, 8, 6, 7, 6, 7, 6, 5, 6};

// Writes `value` in decimal at `out`; returns the count of digits.
size_t Decimal(u64 value, char* out) {
  char digits[20];
  size_t count = 0;
  do {
    digits[count++] = char('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (size_t i = 0; i < count; ++i) out[i] = digits[count - 1 - i];
  return count;
}

size_t Copy(const char* text, char* out) {
  size_t n = 0;
  while (text[n] != '\0') {
    out[n] = text[n];
    ++n;
  }
  return n;
}

// The line's text as it is built, column by column.
struct Columns {
  char* out;
  size_t length = 0;
  size_t column = 0;
  size_t fieldStart = 0;

  char* Here() { return out + length; }
  // Ends the field of this column: blanks up to its width, at least one.
  void EndField() {
    size_t width = kWidths[column++];
    size_t used = length - fieldStart;
    do out[length++] = ' ';
    while (++used < width);
    fieldStart = length;
  }
  void Number(u64 value) {
    length += Decimal(value, Here());
    EndField();
  }
  void Text(const char* text) {
    length += Copy(text, Here());
    EndField();
  }
};

}  // namespace

int MidiKey(const PlayedNote& note) {
  if (!IsNote(note)) return -1;
  if (note.command == 'N') return kFirstNumberedKey + note.number - 1;
  int key = (note.octave + kOctaveOffset + 1) * kSemitones + kLetterSemitone[note.command - 'A'];
  if (note.sign == '#' || note.sign == '+') ++key;
  if (note.sign == '-') --key;
  return key;
}

size_t Name(const PlayedNote& note, char* out) {
  if (IsPause(note)) return Copy("pause", out);
  if (!IsNote(note)) return Copy("rest", out);
  size_t n = 0;
  u16 octave = note.octave;
  if (note.command == 'N') {
    int pitch = (note.number - 1) % kSemitones;
    octave = u16((note.number - 1) / kSemitones);
    n = Copy(kPitchNames[pitch], out);
  } else {
    out[n++] = char(note.command);
    if (note.sign == '#' || note.sign == '+') out[n++] = '#';
    if (note.sign == '-') out[n++] = 'b';
  }
  return n + Decimal(octave, out + n);
}

void Tell(LineTimer& lineTimer, const PlayedNote& note) {
  if (lineTimer.open && lineTimer.done) lineTimer.done(lineTimer.context, lineTimer.line);
  lineTimer.line = Line{note, lineTimer.now, 0, 0};
  lineTimer.open = true;
}

void Speaker(LineTimer& lineTimer, bool on) { lineTimer.sounding = on; }

void Wait(LineTimer& lineTimer, u16 units) {
  lineTimer.now += units;
  if (!lineTimer.open) return;  // no line to count it in; the interpreter waits only within one
  if (lineTimer.sounding)
    lineTimer.line.sound += units;
  else
    lineTimer.line.silent += units;
}

void Finish(LineTimer& lineTimer) {
  if (lineTimer.open && lineTimer.done) lineTimer.done(lineTimer.context, lineTimer.line);
  lineTimer.open = false;
}

u64 Milliseconds(u64 units) {
  // A unit in milliseconds (time_unit.h); the split keeps the product within 64
  // bits for any count of units.
  constexpr u64 kNumerator = kUnitMicrosecondsNumerator / 1000, kDenominator = kUnitDenominator;
  u64 whole = units / kDenominator, part = units % kDenominator;
  return whole * kNumerator + (part * kNumerator + kDenominator / 2) / kDenominator;
}

size_t Format(const Line& line, char* out) {
  const PlayedNote& note = line.note;
  Columns c{out};
  u64 ms = Milliseconds(line.start);
  u64 seconds = ms / 1000;
  c.length += Decimal(seconds / 60, c.Here());
  out[c.length++] = ':';
  out[c.length++] = char('0' + seconds % 60 / 10);
  out[c.length++] = char('0' + seconds % 10);
  out[c.length++] = '.';
  out[c.length++] = char('0' + ms % 1000 / 100);
  out[c.length++] = char('0' + ms % 100 / 10);
  out[c.length++] = char('0' + ms % 10);
  c.EndField();
  c.Number(line.start);
  c.length += Name(note, c.Here());
  c.EndField();
  if (IsPause(note) && note.length == 0) {
    c.Text("0");
  } else {
    out[c.length++] = '1';
    out[c.length++] = '/';
    c.Number(note.length);
  }
  c.Number(line.sound);
  c.Number(line.silent);
  if (IsNote(note)) {
    c.Number(note.frequency);
    c.Number(u64(MidiKey(note)));
  } else {
    c.Text("-");
    c.Text("-");
  }
  c.Number(note.tempo);
  c.length += Copy(note.articulation == 8 ? "legato" : note.articulation == 6 ? "staccato" : "normal", c.Here());
  out[c.length++] = '\n';
  return c.length;
}

}  // namespace notes
