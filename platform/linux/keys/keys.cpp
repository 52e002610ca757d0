// SPDX-License-Identifier: MIT
// The keyboard decoder: the terminal's key sequences to PC keys. The keys of the
// table built from the terminal description come first (key_table.cpp); bytes that
// no key of it matches are read by the forms that terminals send whatever their
// description says (decode_forms.cpp), or as a character.
#include "platform/linux/keys/keys.h"

#include "platform/linux/keys/cp437.h"
#include "platform/linux/keys/decode_forms.h"
#include "platform/pc.h"

namespace lnx {
namespace {

using key_forms::AltScanCode;
using key_forms::CommonForm;
using key_forms::ControlSequenceEnd;
using key_forms::DropSequence;
using key_forms::IntermediateSequenceEnd;
using key_forms::OldMouseReport;
using key_forms::SequenceEnd;
using key_forms::StringEnd;

// ---- Characters -------------------------------------------------------------------

// How many bytes a UTF-8 character that starts with `lead` takes, 0 for a byte that
// cannot start one.
int Utf8Length(u8 lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The character at the front: a code page 437 byte, a glyph of a control code, or
// nothing. Malformed UTF-8 is dropped up to the first byte that does not belong.
DecodedKey DecodeCharacter(const u8* bytes, int count, bool final) {
  int length = Utf8Length(bytes[0]);
  if (length == 0) return {KeyKind::kIgnored, 0, 1};
  char32_t codePoint = bytes[0] & (0x7F >> length);
  for (int k = 1; k < length; ++k) {
    if (k == count) return final ? DecodedKey{KeyKind::kIgnored, 0, u16(k)} : DecodedKey{KeyKind::kIncomplete, 0, 0};
    u8 b = bytes[k];
    bool inRange = b >= 0x80 && b <= 0xBF;
    // The second byte excludes overlong forms, surrogates and code points past U+10FFFF.
    if (k == 1 && bytes[0] == 0xE0) inRange = b >= 0xA0 && b <= 0xBF;
    if (k == 1 && bytes[0] == 0xED) inRange = b >= 0x80 && b <= 0x9F;
    if (k == 1 && bytes[0] == 0xF0) inRange = b >= 0x90 && b <= 0xBF;
    if (k == 1 && bytes[0] == 0xF4) inRange = b >= 0x80 && b <= 0x8F;
    if (!inRange) return {KeyKind::kIgnored, 0, u16(k)};
    codePoint = (codePoint << 6) | (b & 0x3F);
  }
  int byte = Cp437FromCodePoint(codePoint);
  if (byte < 0) return {KeyKind::kIgnored, 0, u16(length)};
  if (byte < 0x20 || byte == 0x7F) return {KeyKind::kGlyph, u8(byte), u16(length)};
  return {KeyKind::kByte, u8(byte), u16(length)};
}

// ---- Escape sequences ---------------------------------------------------------------

// Bytes that start with Esc and that no key of the table matches.
DecodedKey DecodeEscape(const u8* bytes, int count, bool final) {
  if (count == 1) return final ? DecodedKey{KeyKind::kByte, kKeyEsc, 1} : DecodedKey{KeyKind::kIncomplete, 0, 0};
  u8 c = bytes[1];
  if (c == '[' || c == 'O') {
    SequenceEnd end = ControlSequenceEnd(bytes, count, 2);
    if (!end.complete) return DropSequence(end, final);
    if (c == '[' && end.length == 3 && bytes[2] == 'M') return OldMouseReport(bytes, count, final);
    return CommonForm(bytes, end.length);
  }
  if (c == ']' || c == 'P' || c == '_' || c == '^' || c == 'X') return DropSequence(StringEnd(bytes, count, 2), final);
  if (c == kKeyEsc) {
    // Esc before an escape sequence is Alt with that key, which no PC key matches;
    // Esc before anything else is the Esc key, pressed twice or typed ahead. Esc
    // before ESC [ ? is the Esc key pressed just as an answer of the terminal came
    // (no key sends ESC [ ?): the answer, once whole, is the next key.
    if (count == 2) return final ? DecodedKey{KeyKind::kByte, kKeyEsc, 1} : DecodedKey{KeyKind::kIncomplete, 0, 0};
    if (bytes[2] == '[' || bytes[2] == 'O') {
      SequenceEnd end = ControlSequenceEnd(bytes, count, 3);
      bool answerBehind = bytes[2] == '[' && count > 3 && bytes[3] == '?';
      if (answerBehind && (end.complete || final)) return {KeyKind::kByte, kKeyEsc, 1};
      return DropSequence(end, final);
    }
    return {KeyKind::kByte, kKeyEsc, 1};
  }
  if (c >= 0x20 && c <= 0x2F) return DropSequence(IntermediateSequenceEnd(bytes, count, 2), final);
  if (c >= 0x30 && c <= 0x7E) {
    u8 scan = AltScanCode(c);
    return scan ? DecodedKey{KeyKind::kExtended, scan, 2} : DecodedKey{KeyKind::kIgnored, 0, 2};
  }
  if (c >= 0x80) {
    // Alt with a character beyond ASCII: no PC key.
    DecodedKey character = DecodeCharacter(bytes + 1, count - 1, final);
    if (character.kind == KeyKind::kIncomplete) return character;
    return {KeyKind::kIgnored, 0, u16(1 + character.length)};
  }
  return {KeyKind::kIgnored, 0, 2};  // Alt with a control key
}

}  // namespace

DecodedKey DecodeKey(const KeyTable& table, const u8* bytes, int count, bool final) {
  if (count <= 0) return {KeyKind::kIncomplete, 0, 0};

  // The longest key of the table that the bytes begin with; but while the bytes are
  // also the beginning of a longer key, wait for that to come or not.
  const KeyEntry* best = nullptr;
  bool longerMayCome = false;
  for (int i = 0; i < table.count; ++i) {
    u32 start = table.starts[i];
    if (u8(start) != bytes[0]) continue;
    if ((start >> 16) > 1 && count > 1 && u8(start >> 8) != bytes[1]) continue;
    const KeyEntry& e = table.entries[i];
    int n = e.length < count ? e.length : count;
    int same = 0;
    while (same < n && e.bytes[same] == bytes[same]) ++same;
    if (same < n) continue;
    if (e.length > count) {
      longerMayCome = true;
    } else if (best == nullptr || e.length > best->length) {
      best = &e;
    }
  }
  if (longerMayCome && !final) return {KeyKind::kIncomplete, 0, 0};
  if (best != nullptr) return {best->kind, best->value, best->length};

  u8 b = bytes[0];
  if (b == kKeyEsc) return DecodeEscape(bytes, count, final);
  if (b == 0x00) return {KeyKind::kExtended, kScanCtrlAt, 1};  // Ctrl-@, as the PC gives it
  if (b < 0x80) return {KeyKind::kByte, b, 1};
  return DecodeCharacter(bytes, count, final);
}

int ReplyNumbers(const u8* bytes, int length, int* numbers, int room) {
  int count = 0;
  int value = -1;
  for (int i = 3; i <= length; ++i) {
    u8 b = i < length ? bytes[i] : 0;
    if (b >= '0' && b <= '9') {
      if (value < 0) value = 0;
      if (value < 1000000) value = value * 10 + (b - '0');
      continue;
    }
    if (value >= 0 || b == ';') {
      if (count < room) numbers[count] = value < 0 ? 0 : value;
      ++count;
    }
    value = -1;
    if (b != ';') break;
  }
  return count;
}

// The short wait is the time in which a terminal's key sequence arrives whole when
// it comes in one write: 15 ms, as ever, unless ESCDELAY says otherwise. The long
// wait, 300 ms or four times a longer short wait, is for the rest of a sequence that
// a burst of input (a paste, a key macro, a slow link) cut after its Esc: the pieces
// of such a burst come tens of milliseconds apart, and one that the network lost
// comes again only after TCP's shortest retransmission timeout, 200 ms on Linux, and
// a round trip; 300 ms covers that on a link of up to 100 ms round trip. No person
// presses Esc that soon behind another key, so the long wait costs a person nothing.
EscapeDelays EscapeDelaysFor(const char* escdelay) {
  constexpr int kShortDefaultMs = 15;
  constexpr int kLongLeastMs = 300;
  constexpr int kMostMs = 10000;
  int shortMs = kShortDefaultMs;
  if (escdelay != nullptr && *escdelay != 0) {
    long value = 0;
    const char* p = escdelay;
    for (; *p >= '0' && *p <= '9'; ++p) {
      value = value * 10 + (*p - '0');
      if (value > kMostMs) value = kMostMs;
    }
    if (*p == 0) shortMs = int(value);
  }
  int longMs = 4 * shortMs > kLongLeastMs ? 4 * shortMs : kLongLeastMs;
  return {shortMs, longMs};
}

}  // namespace lnx
