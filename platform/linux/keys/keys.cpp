// SPDX-License-Identifier: MIT
// The keyboard decoder: the terminal's key sequences to PC keys.
#include "platform/linux/keys/keys.h"

#include <cstring>

#include "platform/linux/keys/cp437.h"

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

// ---- The common forms of keys ------------------------------------------------------

// Terminals and multiplexers send some keys in forms of their own whatever TERM says
// (tmux and screen ESC [ 1 ~ and ESC [ 4 ~ for Home and End, rxvt ESC [ 7 ~ and
// ESC [ 8 ~, others ESC [ H, ESC [ F, ESC O H, ESC O F), the modified keys in xterm's
// form (ESC [ 1 ; m X, ESC [ n ; m ~, m being 1 + Shift 1, Alt 2, Ctrl 4, ...), and
// with the progressive keyboard protocol's "disambiguate" flag the keys that would
// be ambiguous as ESC [ code ; m u: Esc ESC [ 27 u, Ctrl-C ESC [ 99 ; 5 u, the keypad's
// keys codes of their own. A complete control sequence that the table does not know
// is decoded by these forms; the table comes first, and holds as no key a sequence
// that the description gives a key the pager does not read (BuildKeyTable).

// The editing keys by their place in kEditingKeys.
enum EditingIndex { kUp, kDown, kLeft, kRight, kHome, kEnd, kPgUp, kPgDn, kIns, kDel };

// The PC's keypad 5 (the keypad's Begin), plain and with Ctrl.
constexpr u8 kKeypadFive = 0x4C;
constexpr u8 kCtrlKeypadFive = 0x8F;

// The modifiers of the forms, from their parameter m (1 + the bits).
constexpr int kShiftBit = 1, kAltBit = 2, kCtrlBit = 4, kSuperBit = 8, kHyperBit = 16, kMetaBit = 32;

struct ParsedSequence {
  int fields[3][2];  // up to three ';' fields, each with up to two ':' parts; -1 empty
  int fieldCount;
  u8 privateMarker;  // < = > ? right after ESC [, or 0
  u8 intermediate;   // the last byte 20h-2Fh, or 0
  u8 final;          // the final byte, or 0 when the sequence ended without one
};

ParsedSequence ParseSequence(const u8* bytes, int length) {
  ParsedSequence p = {};
  for (auto& field : p.fields) field[0] = field[1] = -1;
  int i = 2;
  if (i < length && bytes[i] >= 0x3C && bytes[i] <= 0x3F) p.privateMarker = bytes[i++];
  int field = 0, part = 0;
  bool any = false;
  for (; i < length && bytes[i] >= 0x30 && bytes[i] <= 0x3F; ++i) {
    u8 b = bytes[i];
    any = true;
    if (b == ';') {
      ++field;
      part = 0;
    } else if (b == ':') {
      ++part;
    } else if (b <= '9' && field < 3 && part < 2) {
      int& v = p.fields[field][part];
      if (v < 0) v = 0;
      if (v < 1000000) v = v * 10 + (b - '0');
    }
  }
  p.fieldCount = any ? (field < 3 ? field + 1 : 3) : 0;
  for (; i < length && bytes[i] >= 0x20 && bytes[i] <= 0x2F; ++i) p.intermediate = bytes[i];
  if (i < length && bytes[i] >= 0x40 && bytes[i] <= 0x7E) p.final = bytes[i];
  return p;
}

constexpr DecodedKey kNoKey = {KeyKind::kIgnored, 0, 0};

// An editing key with its modifier bits: Shift gives the plain code, as on the PC.
DecodedKey EditingKeyWith(int index, int bits) {
  const EditingKey& key = kEditingKeys[index];
  u8 code = bits & kAltBit ? key.alt : bits & kCtrlBit ? key.ctrl : key.plain;
  return {KeyKind::kExtended, code, 0};
}

// A function key F1-F12 (0-11) with its modifier bits, grouped as the terminal
// descriptions group them: Ctrl-Shift as Ctrl, Alt-Shift as Alt.
DecodedKey FunctionKeyWith(int index, int bits) {
  const u8* codes = bits & kAltBit ? kFunctionAlt : bits & kCtrlBit ? kFunctionCtrl : bits & kShiftBit ? kFunctionShift : kFunctionPlain;
  return {KeyKind::kExtended, codes[index], 0};
}

DecodedKey KeypadFiveWith(int bits) {
  if (bits & kAltBit) return kNoKey;
  return {KeyKind::kExtended, bits & kCtrlBit ? kCtrlKeypadFive : kKeypadFive, 0};
}

// The byte that Ctrl with an ASCII key gives (the table the keyboard protocol names
// for terminals' legacy Ctrl), or -1 where Ctrl leaves the key as it is.
int CtrlByte(int c) {
  if (c >= 'a' && c <= 'z') return c - 'a' + 1;
  switch (c) {
    case ' ': case '@': case '2': return 0x00;
    case '[': case '3': return 0x1B;
    case '\\': case '4': return 0x1C;
    case ']': case '5': return 0x1D;
    case '^': case '~': case '6': return 0x1E;
    case '_': case '/': case '7': return 0x1F;
    case '?': case '8': return 0x7F;
    default: return -1;
  }
}

// A plain byte as a key: 00h is Ctrl-@, which the PC gives as an extended key.
DecodedKey ByteKey(int byte) {
  if (byte == 0x00) return {KeyKind::kExtended, 0x03, 0};
  return {KeyKind::kByte, u8(byte), 0};
}

// The keys of the keyboard protocol's CSI u form: `code` is the key's Unicode code
// point (lower case), or one of the protocol's numbers for the keys without one.
DecodedKey ProtocolKey(int code, int bits) {
  bool alt = bits & kAltBit, ctrl = bits & kCtrlBit;
  // Esc, Enter, Tab and Backspace: their bytes; with Alt no PC key.
  if (code == 0x1B || code == 0x0D || code == 0x09 || code == 0x7F || code == 0x08) {
    if (alt) return kNoKey;
    return ByteKey(code == 0x7F || code == 0x08 ? 0x08 : code);
  }
  // The keypad's keys (57399 KP_0 to 57427 KP_BEGIN): its characters, and its
  // editing keys as the PC's keypad gives them.
  static constexpr char kKeypadCharacters[] = "0123456789./*-+\r=,";  // 57399-57416
  static constexpr EditingIndex kKeypadEditing[] = {kLeft, kRight, kUp, kDown, kPgUp, kPgDn, kHome, kEnd, kIns, kDel};
  if (code >= 57399 && code <= 57416) code = u8(kKeypadCharacters[code - 57399]);
  else if (code >= 57417 && code <= 57426) return EditingKeyWith(kKeypadEditing[code - 57417], bits);
  else if (code == 57427) return KeypadFiveWith(bits);
  if (code == 0x0D) return alt ? kNoKey : ByteKey(0x0D);
  if (code >= 0x20 && code < 0x7F) {
    if (alt && ctrl) return kNoKey;
    if (alt) {
      u8 scan = AltScanCode(u8(code));
      return scan ? DecodedKey{KeyKind::kExtended, scan, 0} : kNoKey;
    }
    if (ctrl) {
      int byte = CtrlByte(code);
      return ByteKey(byte >= 0 ? byte : code);
    }
    if ((bits & kShiftBit) && code >= 'a' && code <= 'z') code -= 0x20;
    return ByteKey(code);
  }
  if (code >= 0xA0 && code <= 0x10FFFF && !alt && !ctrl) {
    int byte = Cp437FromCodePoint(char32_t(code));
    if (byte < 0) return kNoKey;
    return {byte < 0x20 || byte == 0x7F ? KeyKind::kGlyph : KeyKind::kByte, u8(byte), 0};
  }
  return kNoKey;
}

// ---- Mouse reports ----------------------------------------------------------------

// The pager asks for no mouse reports (alternate scroll mode sends the wheel as the
// cursor keys), but where something else left mouse reporting on they come among the
// keys. Each is read whole, in any of its three forms: the old one (X10, and xterm's
// tracking without an extended coordinate mode) ESC [ M and three bytes, SGR's (1006)
// ESC [ < b ; x ; y M or m, urxvt's (1015) ESC [ b ; x ; y M. The wheel moves as Up
// and Down do, its modifiers taken as the cursor keys take theirs; every other
// report (a button, a release, a motion) is no key. The button value b is the same
// in all three, but that the old form and urxvt's add 32: bits 0-1 the button (in
// the old forms 3 is a release), bit 2 Shift, 3 Alt, 4 Ctrl, 5 motion, 6 the wheel
// (its bits 0-1: 0 up, 1 down, 2 and 3 sideways), 7 the buttons 8 to 11.
constexpr int kMouseShift = 4, kMouseAlt = 8, kMouseCtrl = 16, kMouseWheel = 64;

// The old form's length: ESC [ M, then 32 + the button, the column and the row.
constexpr int kOldMouseReportLength = 6;
constexpr int kMouseValueBias = 32;

// A report of `length` bytes with the button value `button`; `press` is false for
// SGR's release.
DecodedKey MouseReport(int button, bool press, int length) {
  DecodedKey key = kNoKey;
  int modifiers = button & (kMouseShift | kMouseAlt | kMouseCtrl);
  int wheelStep = button - modifiers - kMouseWheel;  // 0 up, 1 down; else no wheel step
  if (press && (wheelStep == 0 || wheelStep == 1)) {
    int bits = (modifiers & kMouseShift ? kShiftBit : 0) | (modifiers & kMouseAlt ? kAltBit : 0) |
               (modifiers & kMouseCtrl ? kCtrlBit : 0);
    key = EditingKeyWith(wheelStep == 0 ? kUp : kDown, bits);
  }
  key.length = u16(length);
  return key;
}

// The old form, whose ESC [ M is at the front of `count` bytes. Its three bytes are
// whatever the values make them (column 15 is a slash, row 95 a DEL), so they belong
// to the report whatever they are. Until all three have come it waits, as any
// unfinished sequence does; when no more come in time, the bytes that came are
// dropped together, none of them a key.
DecodedKey OldMouseReport(const u8* bytes, int count, bool final) {
  if (count < kOldMouseReportLength) return DropSequence({count, false}, final);
  return MouseReport(bytes[3] - kMouseValueBias, true, kOldMouseReportLength);
}

// What a complete sequence of `length` bytes (ESC [ or ESC O) is by the common forms:
// a key, a reply, or no key.
DecodedKey CommonForm(const u8* bytes, int length) {
  ParsedSequence p = ParseSequence(bytes, length);
  DecodedKey key = kNoKey;
  if (p.privateMarker == '?' && bytes[1] == '[') {
    if (p.final == 'u' || p.final == 'c' || (p.final == 'y' && p.intermediate == '$')) key = {KeyKind::kReply, p.final, 0};
    key.length = u16(length);
    return key;
  }
  bool mouseShape = bytes[1] == '[' && p.intermediate == 0 && p.fieldCount == 3 && p.fields[0][0] >= 0;
  if (mouseShape && p.privateMarker == '<' && (p.final == 'M' || p.final == 'm')) {
    return MouseReport(p.fields[0][0], p.final == 'M', length);
  }
  if (mouseShape && p.privateMarker == 0 && p.final == 'M') {
    return MouseReport(p.fields[0][0] - kMouseValueBias, true, length);
  }
  if (p.privateMarker != 0 || p.intermediate != 0 || p.final == 0) return {KeyKind::kIgnored, 0, u16(length)};
  int first = p.fields[0][0];
  int modifiers = p.fields[1][0] > 0 ? p.fields[1][0] : 1;
  int bits = (modifiers - 1) & ~(64 | 128);  // Caps Lock and Num Lock do not count
  bool release = p.fields[1][1] == 3;
  if (release || (bits & (kSuperBit | kHyperBit | kMetaBit)) != 0) return {KeyKind::kIgnored, 0, u16(length)};
  // The letter forms take no number but 1 (ESC [ 1 ; 5 H); ESC O takes none at all.
  bool letterForm = first <= 1 && (bytes[1] == '[' || p.fieldCount == 0);
  switch (p.final) {
    case 'A': if (letterForm) key = EditingKeyWith(kUp, bits); break;
    case 'B': if (letterForm) key = EditingKeyWith(kDown, bits); break;
    case 'C': if (letterForm) key = EditingKeyWith(kRight, bits); break;
    case 'D': if (letterForm) key = EditingKeyWith(kLeft, bits); break;
    case 'H': if (letterForm) key = EditingKeyWith(kHome, bits); break;
    case 'F': if (letterForm) key = EditingKeyWith(kEnd, bits); break;
    case 'E': if (letterForm) key = KeypadFiveWith(bits); break;
    case 'P': case 'Q': case 'R': case 'S': if (letterForm) key = FunctionKeyWith(p.final - 'P', bits); break;
    case 'Z': if (bytes[1] == '[' && p.fieldCount == 0) key = {KeyKind::kExtended, 0x0F, 0}; break;  // Shift-Tab
    case '~':
      if (bytes[1] != '[') break;
      switch (first) {
        case 1: case 7: key = EditingKeyWith(kHome, bits); break;
        case 4: case 8: key = EditingKeyWith(kEnd, bits); break;
        case 2: key = EditingKeyWith(kIns, bits); break;
        case 3: key = EditingKeyWith(kDel, bits); break;
        case 5: key = EditingKeyWith(kPgUp, bits); break;
        case 6: key = EditingKeyWith(kPgDn, bits); break;
        case 11: case 12: case 13: case 14: case 15: key = FunctionKeyWith(first - 11, bits); break;
        case 17: case 18: case 19: case 20: case 21: key = FunctionKeyWith(first - 12, bits); break;
        case 23: case 24: key = FunctionKeyWith(first - 13, bits); break;
        case 57427: key = KeypadFiveWith(bits); break;
        default: break;
      }
      break;
    case 'u':
      if (bytes[1] == '[' && first >= 0) key = ProtocolKey(first, bits);
      break;
    default:
      break;
  }
  key.length = u16(length);
  return key;
}

// The standard key capabilities of terminfo that name keys the pager does not read
// (Find, Select, Help, the clear and delete keys, ...): where a description gives one
// of them a common form, that form is its key and no other. The extended names of
// xterm and its kin beyond those keys.cpp reads name keypad keys, which send
// ESC O and a lower-case letter, no common form.
constexpr const char* kOtherKeyNames[] = {
    "ktbc", "kclr", "kctab", "kdl1", "krmir", "kel", "ked", "kf0", "kil1", "kll", "khts", "kbeg", "kcan",
    "kclo", "kcmd", "kcpy", "kcrt", "kext", "kfnd", "khlp", "kmrk", "kmsg", "kmov", "knxt", "kopn", "kopt",
    "kprv", "kprt", "krdo", "kref", "krfr", "krpl", "krst", "kres", "ksav", "kspd", "kund", "kBEG", "kCAN",
    "kCMD", "kCPY", "kCRT", "kDL", "kslt", "kEOL", "kEXT", "kFND", "kHLP", "kMSG", "kMOV", "kOPT", "kPRT",
    "kRDO", "kRPL", "kRES", "kSAV", "kSPD", "kUND",
};

// Whether `sequence` is a whole control sequence that the common forms read as a key.
bool IsCommonForm(const char* sequence) {
  size_t length = std::strlen(sequence);
  const u8* bytes = reinterpret_cast<const u8*>(sequence);
  if (length < 3 || bytes[0] != kEsc || (bytes[1] != '[' && bytes[1] != 'O')) return false;
  SequenceEnd end = ControlSequenceEnd(bytes, int(length), 2);
  if (!end.complete || size_t(end.length) != length) return false;
  KeyKind kind = CommonForm(bytes, int(length)).kind;
  return kind == KeyKind::kByte || kind == KeyKind::kExtended || kind == KeyKind::kGlyph;
}

// Bytes that start with Esc and that no key of the table matches.
DecodedKey DecodeEscape(const u8* bytes, int count, bool final) {
  if (count == 1) return final ? DecodedKey{KeyKind::kByte, kEsc, 1} : DecodedKey{KeyKind::kIncomplete, 0, 0};
  u8 c = bytes[1];
  if (c == '[' || c == 'O') {
    SequenceEnd end = ControlSequenceEnd(bytes, count, 2);
    if (!end.complete) return DropSequence(end, final);
    if (c == '[' && end.length == 3 && bytes[2] == 'M') return OldMouseReport(bytes, count, final);
    return CommonForm(bytes, end.length);
  }
  if (c == ']' || c == 'P' || c == '_' || c == '^' || c == 'X') return DropSequence(StringEnd(bytes, count, 2), final);
  if (c == kEsc) {
    // Esc before an escape sequence is Alt with that key, which no PC key matches;
    // Esc before anything else is the Esc key, pressed twice or typed ahead. Esc
    // before ESC [ ? is the Esc key pressed just as an answer of the terminal came
    // (no key sends ESC [ ?): the answer, once whole, is the next key.
    if (count == 2) return final ? DecodedKey{KeyKind::kByte, kEsc, 1} : DecodedKey{KeyKind::kIncomplete, 0, 0};
    if (bytes[2] == '[' || bytes[2] == 'O') {
      SequenceEnd end = ControlSequenceEnd(bytes, count, 3);
      bool answerBehind = bytes[2] == '[' && count > 3 && bytes[3] == '?';
      if (answerBehind && (end.complete || final)) return {KeyKind::kByte, kEsc, 1};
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
  for (const char* other : kOtherKeyNames) {
    const char* sequence = lookup(other);
    if (sequence != nullptr && IsCommonForm(sequence)) AddKey(table, sequence, KeyKind::kIgnored, 0);
  }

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
