// SPDX-License-Identifier: MIT
// The messages of the findings (see findings.h). Each is put together from a few
// fixed pieces, the finding's number or quoted symbol between them.
#include "platform/shared/findings.h"

namespace findings {
namespace {

// The symbol that kNoArticulation tells when "M" stands at the end of the text (the
// interpreter's kEndOfText).
constexpr u16 kEndOfText = 0x100;

// Appends at out + length without comparing against a limit, so the caller's buffer must hold the
// whole message. length counts the characters written so far, without a terminator.
struct Writer {
  char* out;
  size_t length = 0;

  // Leaves out the text's NUL, so the next piece joins on directly.
  void Put(const char* text) {
    while (*text) out[length++] = *text++;
  }
  void Number(u16 value) {
    // Five digits hold the largest u16, 65535.
    char digits[5];
    int count = 0;
    // The digits come out lowest first, so 407 is stored as 7, 0, 4 and then copied backwards.
    // Testing at the end of the loop makes 0 give one digit, not none.
    do {
      digits[count++] = char('0' + value % 10);
      value = u16(value / 10);
    } while (value != 0);
    while (count > 0) out[length++] = digits[--count];
  }
  // The quoter writes straight into the message, and the length it returns moves the end on. The
  // cast keeps only the low byte, so kEndOfText must be sorted out before this call.
  void Symbol(QuoteSymbol quote, u16 symbol) { length += quote(u8(symbol), out + length); }
};

// "<quoted symbol> skipped: <why>"
void Skipped(Writer& w, QuoteSymbol quote, u16 symbol, const char* why) {
  w.Symbol(quote, symbol);
  w.Put(" skipped: ");
  w.Put(why);
}

// "<letter> <number> <what>: <result>"
void OutOfRange(Writer& w, const char* letter, u16 value, const char* what, const char* result) {
  // "T" with 20 gives "T 20 is below 32: the tempo stays"; `what` brings its own leading space.
  w.Put(letter);
  w.Put(" ");
  w.Number(value);
  w.Put(what);
  w.Put(": ");
  w.Put(result);
}

}  // namespace

// `kind` decides how `value` is read: as a symbol to quote, as a number to print, or not at all.
size_t Describe(FindingKind kind, u16 value, QuoteSymbol quote, char* out) {
  Writer w{out};
  switch (kind) {
    case kNoCommand: Skipped(w, quote, value, "no command"); break;
    case kStrayDigit: Skipped(w, quote, value, "a digit where no number is read"); break;
    case kStraySign: Skipped(w, quote, value, "a sign goes directly behind its note letter"); break;
    case kSecondSign: Skipped(w, quote, value, "a note takes one sign"); break;
    case kNoDottedNote: Skipped(w, quote, value, "there are no dotted notes"); break;
    case kTempoMissing: w.Put("T without a number: the tempo stays"); break;
    case kTempoTooSlow: OutOfRange(w, "T", value, " is below 32", "the tempo stays"); break;
    case kLengthMissing: w.Put("L without a number: the length stays"); break;
    case kLengthOutOfRange: OutOfRange(w, "L", value, " is not 1 to 64", "the length stays"); break;
    case kOctaveMissing: w.Put("O without a number: the octave stays"); break;
    case kOctaveOutOfRange: OutOfRange(w, "O", value, " is above 6", "the octave stays"); break;
    case kOctaveUpAtTop: w.Put("> in octave 6, the highest: the octave stays"); break;
    case kOctaveDownAtBottom: w.Put("< in octave 0, the lowest: the octave stays"); break;
    // 0x100 lies above every byte value, so the end of the text cannot be mistaken for a symbol,
    // not even for a 00h byte.
    case kNoArticulation:
      if (value == kEndOfText) {
        w.Put("M at the end of the string: the articulation stays");
      } else {
        w.Put("M takes ");
        w.Symbol(quote, value);
        w.Put(", which is not L, N or S: the articulation stays");
      }
      break;
    case kNumberIsRest: OutOfRange(w, "N", value, " is above 84", "a rest"); break;
    case kNumberOutOfRange: OutOfRange(w, "N", value, " is above 96", "no note, no rest"); break;
    case kPauseMissing: w.Put("P without a number: no pause"); break;
    case kPauseZero: w.Put("P 0: no pause"); break;
    case kNoteLengthOutOfRange:
      w.Put("length ");
      w.Number(value);
      w.Put(" is not 1 to 64: the note takes the current length");
      break;
  }
  // A kind without a case has written nothing, so this alone makes the result an empty string.
  out[w.length] = '\0';
  return w.length;
}

}  // namespace findings
