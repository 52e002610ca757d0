// SPDX-License-Identifier: MIT
// The keyboard decoder: the terminal's key sequences to PC keys.
#include "platform/linux/keys.h"

#include <cstring>

#include "platform/linux/cp437.h"

namespace lnx {
namespace {

constexpr u8 kEsc = 0x1B;

// ---- The keys of a terminal description ---------------------------------------

// The ten editing and cursor keys. The PC gives a key the same scan code with Shift
// as without; Ctrl and Alt give codes of their own. Terminal descriptions name the
// plain key, the shifted key, and (in the extended names of xterm and its kin) the
// modified keys as a base name with a digit: 2 Shift, 3 Alt, 4 Alt-Shift, 5 Ctrl,
// 6 Ctrl-Shift, 7 Ctrl-Alt.
struct EditingKey {
  const char* plainName;
  const char* shiftName;
  const char* extendedBase;
  u8 plain, ctrl, alt;
};
constexpr EditingKey kEditingKeys[] = {
    {"kcuu1", "kri", "kUP", 0x48, 0x8D, 0x98},     // Up
    {"kcud1", "kind", "kDN", 0x50, 0x91, 0xA0},    // Down
    {"kcub1", "kLFT", "kLFT", 0x4B, 0x73, 0x9B},   // Left
    {"kcuf1", "kRIT", "kRIT", 0x4D, 0x74, 0x9D},   // Right
    {"khome", "kHOM", "kHOM", 0x47, 0x77, 0x97},   // Home
    {"kend", "kEND", "kEND", 0x4F, 0x75, 0x9F},    // End
    {"kpp", "kPRV", "kPRV", 0x49, 0x84, 0x99},     // PgUp
    {"knp", "kNXT", "kNXT", 0x51, 0x76, 0xA1},     // PgDn
    {"kich1", "kIC", "kIC", 0x52, 0x92, 0xA2},     // Ins
    {"kdch1", "kDC", "kDC", 0x53, 0x93, 0xA3},     // Del
};

// Function keys F1-F12 with their PC scan codes, plain, with Shift, Ctrl and Alt.
// Terminal descriptions number them on: kf1-kf12 plain, kf13-kf24 Shift, kf25-kf36
// Ctrl, kf37-kf48 Ctrl-Shift (taken as Ctrl), kf49-kf60 Alt, kf61-kf63 Alt-Shift
// (taken as Alt).
constexpr u8 kFunctionPlain[12] = {0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x85, 0x86};
constexpr u8 kFunctionShift[12] = {0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x87, 0x88};
constexpr u8 kFunctionCtrl[12] = {0x5E, 0x5F, 0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x89, 0x8A};
constexpr u8 kFunctionAlt[12] = {0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70, 0x71, 0x8B, 0x8C};
constexpr int kFunctionNames = 63;

// Keys that have one capability each.
struct SingleKey {
  const char* name;
  KeyKind kind;
  u8 value;
};
constexpr SingleKey kSingleKeys[] = {
    {"kbs", KeyKind::kByte, 0x08},       // Backspace
    {"kent", KeyKind::kByte, 0x0D},      // Enter of the keypad
    {"kcbt", KeyKind::kExtended, 0x0F},  // Shift-Tab
    {"ka1", KeyKind::kExtended, 0x47},   // keypad corners and centre, as Home, PgUp,
    {"ka3", KeyKind::kExtended, 0x49},   // the 5 of the keypad, End and PgDn
    {"kb2", KeyKind::kExtended, 0x4C},
    {"kc1", KeyKind::kExtended, 0x4F},
    {"kc3", KeyKind::kExtended, 0x51},
};

// The sequences of the table being built, by a hash of their bytes, so that one
// named a second time is found at once: open addressing, each slot the entry's
// index + 1, 0 where free.
constexpr u32 kSeenSlots = 1024;
static_assert(kSeenSlots >= 2 * kKeyTableSize && (kSeenSlots & (kSeenSlots - 1)) == 0);
u16 seenKeys[kSeenSlots];

u32 SequenceHash(const char* sequence, size_t length) {
  u32 hash = 2166136261u;
  for (size_t i = 0; i < length; ++i) hash = (hash ^ u8(sequence[i])) * 16777619u;
  return hash;
}

// Adds one key unless its sequence is empty, too long, already known (the first
// capability to name a sequence keeps it) or the table is full.
void AddKey(KeyTable* table, const char* sequence, KeyKind kind, u8 value) {
  if (sequence == nullptr) return;
  size_t length = std::strlen(sequence);
  if (length == 0 || length > size_t(kKeySequenceLength) || table->count == kKeyTableSize) return;
  u32 slot = SequenceHash(sequence, length);
  for (;; ++slot) {
    u16 held = seenKeys[slot & (kSeenSlots - 1)];
    if (held == 0) break;
    const KeyEntry& e = table->entries[held - 1];
    if (e.length == length && std::memcmp(e.bytes, sequence, length) == 0) return;
  }
  seenKeys[slot & (kSeenSlots - 1)] = u16(table->count + 1);
  table->starts[table->count] = u8(sequence[0]) | (length > 1 ? u32(u8(sequence[1])) << 8 : 0) | u32(length) << 16;
  KeyEntry& e = table->entries[table->count++];
  std::memcpy(e.bytes, sequence, length);
  e.length = u8(length);
  e.kind = kind;
  e.value = value;
}

void AddCapability(KeyTable* table, const char* (*lookup)(const char* name), const char* name, KeyKind kind, u8 value) {
  AddKey(table, lookup(name), kind, value);
}

// The cursor keys Up, Down, Right, Left, Home and End come as Esc O x in the
// terminal's application mode and as Esc [ x otherwise.
bool IsCursorTwin(const KeyEntry& e) {
  return e.length == 3 && e.bytes[0] == kEsc && (e.bytes[1] == 'O' || e.bytes[1] == '[') &&
         std::strchr("ABCDHF", e.bytes[2]) != nullptr;
}

// ---- Sequences no terminal description names ------------------------------------

// The PC scan codes of Alt with a letter or digit, which a terminal sends as Esc and
// the character.
u8 AltScanCode(u8 c) {
  static constexpr char kTopRow[] = "qwertyuiop";  // 10h-19h
  static constexpr char kHomeRow[] = "asdfghjkl";  // 1Eh-26h
  static constexpr char kLowRow[] = "zxcvbnm";     // 2Ch-32h
  if (c >= 'A' && c <= 'Z') c = u8(c - 'A' + 'a');
  if (const char* p = std::strchr(kTopRow, c); p) return u8(0x10 + (p - kTopRow));
  if (const char* p = std::strchr(kHomeRow, c); p) return u8(0x1E + (p - kHomeRow));
  if (const char* p = std::strchr(kLowRow, c); p) return u8(0x2C + (p - kLowRow));
  if (c >= '1' && c <= '9') return u8(0x78 + (c - '1'));
  if (c == '0') return 0x81;
  if (c == '-') return 0x82;
  if (c == '=') return 0x83;
  return 0;
}

// Where a sequence that begins at the front of the bytes ends: its length, or 0 when
// the bytes stop before its end.
struct SequenceEnd {
  int length;
  bool complete;
};

// Control sequence (Esc [): parameter bytes 30h-3Fh, intermediate bytes 20h-2Fh, one
// final byte 40h-7Eh. The Linux console's Esc [ [ x function keys take one more byte.
// A byte out of place ends the sequence in front of it.
SequenceEnd ControlSequenceEnd(const u8* bytes, int count, int i) {
  if (i < count && bytes[i] == '[') return i + 1 < count ? SequenceEnd{i + 2, true} : SequenceEnd{count, false};
  while (i < count && bytes[i] >= 0x30 && bytes[i] <= 0x3F) ++i;
  while (i < count && bytes[i] >= 0x20 && bytes[i] <= 0x2F) ++i;
  if (i == count) return {count, false};
  if (bytes[i] >= 0x40 && bytes[i] <= 0x7E) return {i + 1, true};
  return {i, true};
}

// Strings (Esc ] for operating system commands, Esc P, Esc _, Esc ^, Esc X): up to a
// BEL or the string terminator Esc \.
SequenceEnd StringEnd(const u8* bytes, int count, int i) {
  for (; i < count; ++i) {
    if (bytes[i] == 0x07) return {i + 1, true};
    if (bytes[i] == kEsc) {
      if (i + 1 == count) return {count, false};
      return {bytes[i + 1] == '\\' ? i + 2 : i, true};
    }
  }
  return {count, false};
}

// Escape sequences of the Esc-intermediate-final form (Esc ( B and the like).
SequenceEnd IntermediateSequenceEnd(const u8* bytes, int count, int i) {
  while (i < count && bytes[i] >= 0x20 && bytes[i] <= 0x2F) ++i;
  if (i == count) return {count, false};
  return {bytes[i] >= 0x30 && bytes[i] <= 0x7E ? i + 1 : i, true};
}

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

// A sequence that ends at `end`: dropped, or, when the bytes stopped before its end,
// waited for unless no more are coming.
DecodedKey DropSequence(SequenceEnd end, bool final) {
  if (!end.complete && !final) return {KeyKind::kIncomplete, 0, 0};
  return {KeyKind::kIgnored, 0, u16(end.length)};
}

// Bytes that start with Esc and that no key of the table matches.
DecodedKey DecodeEscape(const u8* bytes, int count, bool final) {
  if (count == 1) return final ? DecodedKey{KeyKind::kByte, kEsc, 1} : DecodedKey{KeyKind::kIncomplete, 0, 0};
  u8 c = bytes[1];
  if (c == '[' || c == 'O') return DropSequence(ControlSequenceEnd(bytes, count, 2), final);
  if (c == ']' || c == 'P' || c == '_' || c == '^' || c == 'X') return DropSequence(StringEnd(bytes, count, 2), final);
  if (c == kEsc) {
    // Esc before an escape sequence is Alt with that key, which no PC key matches;
    // Esc before anything else is the Esc key, pressed twice or typed ahead.
    if (count == 2) return final ? DecodedKey{KeyKind::kByte, kEsc, 1} : DecodedKey{KeyKind::kIncomplete, 0, 0};
    if (bytes[2] == '[' || bytes[2] == 'O') {
      SequenceEnd end = ControlSequenceEnd(bytes, count, 3);
      return DropSequence(end, final);
    }
    return {KeyKind::kByte, kEsc, 1};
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

void BuildKeyTable(KeyTable* table, const char* (*lookup)(const char* name)) {
  table->count = 0;
  std::memset(seenKeys, 0, sizeof seenKeys);
  char name[16];
  for (const EditingKey& key : kEditingKeys) {
    AddCapability(table, lookup, key.plainName, KeyKind::kExtended, key.plain);
    AddCapability(table, lookup, key.shiftName, KeyKind::kExtended, key.plain);
    static constexpr struct {
      char digit;
      int modifier;  // 0 plain, 1 Ctrl, 2 Alt
    } kModifiers[] = {{'2', 0}, {'3', 2}, {'4', 2}, {'5', 1}, {'6', 1}, {'7', 2}};
    for (const auto& m : kModifiers) {
      size_t base = std::strlen(key.extendedBase);
      std::memcpy(name, key.extendedBase, base);
      name[base] = m.digit;
      name[base + 1] = 0;
      AddCapability(table, lookup, name, KeyKind::kExtended, m.modifier == 0 ? key.plain : m.modifier == 1 ? key.ctrl : key.alt);
    }
    AddCapability(table, lookup, key.extendedBase, KeyKind::kExtended, key.plain);
  }
  for (int n = 1; n <= kFunctionNames; ++n) {
    int key = (n - 1) % 12;
    int group = (n - 1) / 12;  // 0 plain, 1 Shift, 2 Ctrl, 3 Ctrl-Shift, 4 Alt, 5 Alt-Shift
    const u8* codes = group == 0 ? kFunctionPlain : group == 1 ? kFunctionShift : group <= 3 ? kFunctionCtrl : kFunctionAlt;
    name[0] = 'k';
    name[1] = 'f';
    int at = 2;
    if (n >= 10) name[at++] = char('0' + n / 10);
    name[at++] = char('0' + n % 10);
    name[at] = 0;
    AddCapability(table, lookup, name, KeyKind::kExtended, codes[key]);
  }
  for (const SingleKey& key : kSingleKeys) AddCapability(table, lookup, key.name, key.kind, key.value);

  int known = table->count;
  for (int i = 0; i < known; ++i) {
    KeyEntry e = table->entries[i];
    if (!IsCursorTwin(e)) continue;
    char twin[4] = {char(kEsc), e.bytes[1] == 'O' ? '[' : 'O', char(e.bytes[2]), 0};
    AddKey(table, twin, e.kind, e.value);
  }
}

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
  if (b == kEsc) return DecodeEscape(bytes, count, final);
  if (b == 0x00) return {KeyKind::kExtended, 0x03, 1};  // Ctrl-@, as the PC gives it
  if (b < 0x80) return {KeyKind::kByte, b, 1};
  return DecodeCharacter(bytes, count, final);
}

}  // namespace lnx
