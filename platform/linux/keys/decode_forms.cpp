// SPDX-License-Identifier: MIT
// The forms of the keyboard decoder that no terminal description names: where escape
// sequences end, the common forms of ESC [ and ESC O, the keyboard protocol's CSI u
// and the mouse reports.
#include "platform/linux/keys/decode_forms.h"

#include <cstring>

#include "platform/linux/keys/cp437.h"
#include "platform/pc.h"

namespace lnx::key_forms {

// ---- Where sequences end ----------------------------------------------------------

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
    if (bytes[i] == kKeyEsc) {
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

// A sequence that ends at `end`: dropped, or, when the bytes stopped before its end,
// waited for unless no more are coming.
DecodedKey DropSequence(SequenceEnd end, bool final) {
  if (!end.complete && !final) return {KeyKind::kIncomplete, 0, 0};
  return {KeyKind::kIgnored, 0, u16(end.length)};
}

// ---- Sequences no terminal description names ------------------------------------

// The PC scan codes of Alt with a letter or digit, which a terminal sends as Esc and
// the character. The PC numbers the letters along the rows of the keyboard, and the
// digit row (1 to 9, 0, - and =) in a run of its own.
u8 AltScanCode(u8 c) {
  static constexpr char kTopRow[] = "qwertyuiop";      // 10h-19h
  static constexpr char kHomeRow[] = "asdfghjkl";      // 1Eh-26h
  static constexpr char kLowRow[] = "zxcvbnm";         // 2Ch-32h
  static constexpr char kDigitRow[] = "1234567890-=";  // 78h-83h
  constexpr u8 kTopRowScan = 0x10, kHomeRowScan = 0x1E, kLowRowScan = 0x2C, kDigitRowScan = 0x78;
  if (c >= 'A' && c <= 'Z') c = u8(c - 'A' + 'a');
  if (const char* p = std::strchr(kTopRow, c); p) return u8(kTopRowScan + (p - kTopRow));
  if (const char* p = std::strchr(kHomeRow, c); p) return u8(kHomeRowScan + (p - kHomeRow));
  if (const char* p = std::strchr(kLowRow, c); p) return u8(kLowRowScan + (p - kLowRow));
  if (const char* p = std::strchr(kDigitRow, c); p) return u8(kDigitRowScan + (p - kDigitRow));
  return 0;
}

namespace {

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

// The modifiers of the forms, from their parameter m (1 + the bits). Caps Lock and
// Num Lock do not count.
constexpr int kShiftBit = 1, kAltBit = 2, kCtrlBit = 4, kSuperBit = 8, kHyperBit = 16, kMetaBit = 32;
constexpr int kCapsLockBit = 64, kNumLockBit = 128;
// The keyboard protocol's event type, the modifier's second part: 3 a release.
constexpr int kReleaseEvent = 3;

// The keyboard protocol's numbers of the keypad's keys: KP_0 to KP_9, then its
// characters . / * - + Enter = and the separator, its editing keys from KP_LEFT, and
// KP_BEGIN, the PC's keypad 5.
constexpr int kProtocolKeypadZero = 57399;
constexpr int kProtocolKeypadSeparator = 57416;
constexpr int kProtocolKeypadLeft = 57417;
constexpr int kProtocolKeypadDelete = 57426;
constexpr int kProtocolKeypadBegin = 57427;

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
DecodedKey EditingKeyWith(EditingKeyIndex index, int bits) {
  const EditingScanCodes& key = kEditingScanCodes[index];
  u8 code = bits & kAltBit ? key.alt : bits & kCtrlBit ? key.ctrl : key.plain;
  return {KeyKind::kExtended, code, 0};
}

// A function key F1-F12 (0-11) with its modifier bits, grouped as the terminal
// descriptions group them: Ctrl-Shift as Ctrl, Alt-Shift as Alt.
DecodedKey FunctionKeyWith(int index, int bits) {
  const u8* codes = bits & kAltBit ? kScanAltFunction : bits & kCtrlBit ? kScanCtrlFunction : bits & kShiftBit ? kScanShiftFunction : kScanFunction;
  return {KeyKind::kExtended, codes[index], 0};
}

DecodedKey KeypadFiveWith(int bits) {
  if (bits & kAltBit) return kNoKey;
  return {KeyKind::kExtended, bits & kCtrlBit ? kScanCtrlKeypadFive : kScanKeypadFive, 0};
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
  if (byte == 0x00) return {KeyKind::kExtended, kScanCtrlAt, 0};
  return {KeyKind::kByte, u8(byte), 0};
}

// A printable ASCII key of the keyboard protocol with its modifier bits: Alt with a
// letter or digit its PC scan code, Ctrl its control byte, Shift a capital letter.
DecodedKey PrintableKeyWith(int code, int bits) {
  bool alt = bits & kAltBit, ctrl = bits & kCtrlBit;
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

// The keys of the keyboard protocol's CSI u form: `code` is the key's Unicode code
// point (lower case), or one of the protocol's numbers for the keys without one.
DecodedKey ProtocolKey(int code, int bits) {
  bool alt = bits & kAltBit, ctrl = bits & kCtrlBit;
  // Esc, Enter, Tab and Backspace: their bytes; with Alt no PC key.
  if (code == kKeyEsc || code == kKeyEnter || code == kKeyTab || code == kKeyDelete || code == kKeyBackspace) {
    if (alt) return kNoKey;
    return ByteKey(code == kKeyDelete || code == kKeyBackspace ? kKeyBackspace : code);
  }
  // The keypad's keys (KP_0 to KP_BEGIN): its characters, and its editing keys as the
  // PC's keypad gives them.
  static constexpr char kKeypadCharacters[] = "0123456789./*-+\r=,";  // KP_0 to the separator
  static constexpr EditingKeyIndex kKeypadEditing[] = {kEditLeft, kEditRight, kEditUp,  kEditDown, kEditPgUp,
                                                       kEditPgDn, kEditHome,  kEditEnd, kEditIns,  kEditDel};
  if (code >= kProtocolKeypadZero && code <= kProtocolKeypadSeparator) {
    code = u8(kKeypadCharacters[code - kProtocolKeypadZero]);
  } else if (code >= kProtocolKeypadLeft && code <= kProtocolKeypadDelete) {
    return EditingKeyWith(kKeypadEditing[code - kProtocolKeypadLeft], bits);
  } else if (code == kProtocolKeypadBegin) {
    return KeypadFiveWith(bits);
  }
  if (code == kKeyEnter) return alt ? kNoKey : ByteKey(kKeyEnter);
  if (code >= 0x20 && code < 0x7F) return PrintableKeyWith(code, bits);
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
    key = EditingKeyWith(wheelStep == 0 ? kEditUp : kEditDown, bits);
  }
  key.length = u16(length);
  return key;
}

// ---- The steps of reading a common form ---------------------------------------------

// ESC [ ? ...: the terminal's answer to a question, a reply where its final byte is
// one the pager asks for (DECRQM's $ y, the keyboard protocol's u, the device
// attributes' c), otherwise no key.
DecodedKey ReplyForm(const ParsedSequence& p, int length) {
  DecodedKey key = kNoKey;
  if (p.final == 'u' || p.final == 'c' || (p.final == 'y' && p.intermediate == '$')) key = {KeyKind::kReply, p.final, 0};
  key.length = u16(length);
  return key;
}

// Whether the sequence is a mouse report in SGR's or urxvt's form; `key` is then
// what it is.
bool MouseForm(const u8* bytes, const ParsedSequence& p, int length, DecodedKey* key) {
  bool mouseShape = bytes[1] == '[' && p.intermediate == 0 && p.fieldCount == 3 && p.fields[0][0] >= 0;
  if (mouseShape && p.privateMarker == '<' && (p.final == 'M' || p.final == 'm')) {
    *key = MouseReport(p.fields[0][0], p.final == 'M', length);
    return true;
  }
  if (mouseShape && p.privateMarker == 0 && p.final == 'M') {
    *key = MouseReport(p.fields[0][0] - kMouseValueBias, true, length);
    return true;
  }
  return false;
}

// The modifier bits of the second field (1 + the bits), without Caps Lock and Num Lock.
int ModifierBits(const ParsedSequence& p) {
  int modifiers = p.fields[1][0] > 0 ? p.fields[1][0] : 1;
  return (modifiers - 1) & ~(kCapsLockBit | kNumLockBit);
}

// The keys of the letter forms (ESC [ 1 ; m X, ESC O X): the cursor keys, Home and
// End, the keypad's 5 and F1 to F4.
DecodedKey LetterFormKey(u8 final, int bits) {
  switch (final) {
    case 'A': return EditingKeyWith(kEditUp, bits);
    case 'B': return EditingKeyWith(kEditDown, bits);
    case 'C': return EditingKeyWith(kEditRight, bits);
    case 'D': return EditingKeyWith(kEditLeft, bits);
    case 'H': return EditingKeyWith(kEditHome, bits);
    case 'F': return EditingKeyWith(kEditEnd, bits);
    case 'E': return KeypadFiveWith(bits);
    case 'P': case 'Q': case 'R': case 'S': return FunctionKeyWith(final - 'P', bits);
    default: return kNoKey;
  }
}

// The keys of the form ESC [ n ; m ~, by their number n.
DecodedKey TildeFormKey(int first, int bits) {
  switch (first) {
    case 1: case 7: return EditingKeyWith(kEditHome, bits);
    case 4: case 8: return EditingKeyWith(kEditEnd, bits);
    case 2: return EditingKeyWith(kEditIns, bits);
    case 3: return EditingKeyWith(kEditDel, bits);
    case 5: return EditingKeyWith(kEditPgUp, bits);
    case 6: return EditingKeyWith(kEditPgDn, bits);
    case 11: case 12: case 13: case 14: case 15: return FunctionKeyWith(first - 11, bits);
    case 17: case 18: case 19: case 20: case 21: return FunctionKeyWith(first - 12, bits);
    case 23: case 24: return FunctionKeyWith(first - 13, bits);
    case kProtocolKeypadBegin: return KeypadFiveWith(bits);
    default: return kNoKey;
  }
}

}  // namespace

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
  bool controlSequence = bytes[1] == '[';  // ESC [ rather than ESC O
  if (p.privateMarker == '?' && controlSequence) return ReplyForm(p, length);
  DecodedKey key = kNoKey;
  if (MouseForm(bytes, p, length, &key)) return key;
  if (p.privateMarker != 0 || p.intermediate != 0 || p.final == 0) return {KeyKind::kIgnored, 0, u16(length)};
  int first = p.fields[0][0];
  int bits = ModifierBits(p);
  bool release = p.fields[1][1] == kReleaseEvent;
  if (release || (bits & (kSuperBit | kHyperBit | kMetaBit)) != 0) return {KeyKind::kIgnored, 0, u16(length)};
  // The letter forms take no number but 1 (ESC [ 1 ; 5 H); ESC O takes none at all.
  bool letterForm = first <= 1 && (controlSequence || p.fieldCount == 0);
  if (p.final == 'Z') {
    if (controlSequence && p.fieldCount == 0) key = {KeyKind::kExtended, kScanShiftTab, 0};
  } else if (p.final == '~') {
    if (controlSequence) key = TildeFormKey(first, bits);
  } else if (p.final == 'u') {
    if (controlSequence && first >= 0) key = ProtocolKey(first, bits);
  } else if (letterForm) {
    key = LetterFormKey(p.final, bits);
  }
  key.length = u16(length);
  return key;
}

// Whether `sequence` is a whole control sequence that the common forms read as a key.
bool IsCommonForm(const char* sequence) {
  size_t length = std::strlen(sequence);
  const u8* bytes = reinterpret_cast<const u8*>(sequence);
  if (length < 3 || bytes[0] != kKeyEsc || (bytes[1] != '[' && bytes[1] != 'O')) return false;
  SequenceEnd end = ControlSequenceEnd(bytes, int(length), 2);
  if (!end.complete || size_t(end.length) != length) return false;
  KeyKind kind = CommonForm(bytes, int(length)).kind;
  return kind == KeyKind::kByte || kind == KeyKind::kExtended || kind == KeyKind::kGlyph;
}

}  // namespace lnx::key_forms
