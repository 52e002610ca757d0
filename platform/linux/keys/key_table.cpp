// SPDX-License-Identifier: MIT
// The key table of the keyboard decoder, built once from the terminal description:
// which capability names which PC key, and the sequences the description gives.
#include <cstring>

#include "platform/linux/keys/decode_forms.h"
#include "platform/linux/keys/keys.h"
#include "platform/pc.h"

namespace lnx {
namespace {

using CapabilityLookup = const char* (*)(const char* name);

// ---- The keys of a terminal description ---------------------------------------

// The ten editing and cursor keys, by their place in the PC's kEditingScanCodes. The
// PC gives a key the same scan code with Shift as without; Ctrl and Alt give codes of
// their own. Terminal descriptions name the plain key, the shifted key, and (in the
// extended names of xterm and its kin) the modified keys as a base name with a
// digit: 2 Shift, 3 Alt, 4 Alt-Shift, 5 Ctrl, 6 Ctrl-Shift, 7 Ctrl-Alt.
struct EditingKeyNames {
  EditingKeyIndex key;
  const char* plainName;
  const char* shiftName;
  const char* extendedBase;
};
constexpr EditingKeyNames kEditingKeyNames[] = {
    {kEditUp, "kcuu1", "kri", "kUP"},
    {kEditDown, "kcud1", "kind", "kDN"},
    {kEditLeft, "kcub1", "kLFT", "kLFT"},
    {kEditRight, "kcuf1", "kRIT", "kRIT"},
    {kEditHome, "khome", "kHOM", "kHOM"},
    {kEditEnd, "kend", "kEND", "kEND"},
    {kEditPgUp, "kpp", "kPRV", "kPRV"},
    {kEditPgDn, "knp", "kNXT", "kNXT"},
    {kEditIns, "kich1", "kIC", "kIC"},
    {kEditDel, "kdch1", "kDC", "kDC"},
};
static_assert(sizeof kEditingKeyNames / sizeof kEditingKeyNames[0] == kEditingKeyCount, "every editing key named");

// Function keys F1-F12, whose PC scan codes are kScanFunction and its Shift, Ctrl and
// Alt twins. Terminal descriptions number them on: kf1-kf12 plain, kf13-kf24 Shift,
// kf25-kf36 Ctrl, kf37-kf48 Ctrl-Shift (taken as Ctrl), kf49-kf60 Alt, kf61-kf63
// Alt-Shift (taken as Alt).
constexpr int kFunctionNames = 63;

// Keys that have one capability each.
struct SingleKey {
  const char* name;
  KeyKind kind;
  u8 value;
};
constexpr SingleKey kSingleKeys[] = {
    {"kbs", KeyKind::kByte, kKeyBackspace},        // Backspace
    {"kent", KeyKind::kByte, kKeyEnter},           // Enter of the keypad
    {"kcbt", KeyKind::kExtended, kScanShiftTab},   // Shift-Tab
    {"ka1", KeyKind::kExtended, kScanHome},        // keypad corners and centre, as Home, PgUp,
    {"ka3", KeyKind::kExtended, kScanPgUp},        // the 5 of the keypad, End and PgDn
    {"kb2", KeyKind::kExtended, kScanKeypadFive},
    {"kc1", KeyKind::kExtended, kScanEnd},
    {"kc3", KeyKind::kExtended, kScanPgDn},
};

// The standard key capabilities of terminfo that name keys the pager does not read
// (Find, Select, Help, the clear and delete keys, ...): where a description gives one
// of them a common form, that form is its key and no other. The extended names of
// xterm and its kin beyond those the table reads name keypad keys, which send
// ESC O and a lower-case letter, no common form.
constexpr const char* kOtherKeyNames[] = {
    "ktbc", "kclr", "kctab", "kdl1", "krmir", "kel", "ked", "kf0", "kil1", "kll", "khts", "kbeg", "kcan",
    "kclo", "kcmd", "kcpy", "kcrt", "kext", "kfnd", "khlp", "kmrk", "kmsg", "kmov", "knxt", "kopn", "kopt",
    "kprv", "kprt", "krdo", "kref", "krfr", "krpl", "krst", "kres", "ksav", "kspd", "kund", "kBEG", "kCAN",
    "kCMD", "kCPY", "kCRT", "kDL", "kslt", "kEOL", "kEXT", "kFND", "kHLP", "kMSG", "kMOV", "kOPT", "kPRT",
    "kRDO", "kRPL", "kRES", "kSAV", "kSPD", "kUND",
};

// ---- Adding keys ------------------------------------------------------------------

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

void AddCapability(KeyTable* table, CapabilityLookup lookup, const char* name, KeyKind kind, u8 value) {
  AddKey(table, lookup(name), kind, value);
}

// The cursor keys Up, Down, Right, Left, Home and End come as Esc O x in the
// terminal's application mode and as Esc [ x otherwise.
bool IsCursorTwin(const KeyEntry& e) {
  return e.length == 3 && e.bytes[0] == kKeyEsc && (e.bytes[1] == 'O' || e.bytes[1] == '[') &&
         std::strchr("ABCDHF", e.bytes[2]) != nullptr;
}

// ---- The steps of building the table ------------------------------------------------

// Each editing key: plain, shifted, with each modifier digit, and the extended base
// name alone.
void AddEditingKeys(KeyTable* table, CapabilityLookup lookup) {
  static constexpr struct {
    char digit;
    int modifier;  // 0 plain, 1 Ctrl, 2 Alt
  } kModifiers[] = {{'2', 0}, {'3', 2}, {'4', 2}, {'5', 1}, {'6', 1}, {'7', 2}};
  char name[16];
  for (const EditingKeyNames& key : kEditingKeyNames) {
    const EditingScanCodes& codes = kEditingScanCodes[key.key];
    AddCapability(table, lookup, key.plainName, KeyKind::kExtended, codes.plain);
    AddCapability(table, lookup, key.shiftName, KeyKind::kExtended, codes.plain);
    for (const auto& m : kModifiers) {
      size_t base = std::strlen(key.extendedBase);
      std::memcpy(name, key.extendedBase, base);
      name[base] = m.digit;
      name[base + 1] = 0;
      AddCapability(table, lookup, name, KeyKind::kExtended, m.modifier == 0 ? codes.plain : m.modifier == 1 ? codes.ctrl : codes.alt);
    }
    AddCapability(table, lookup, key.extendedBase, KeyKind::kExtended, codes.plain);
  }
}

// The function keys kf1 to kf63.
void AddFunctionKeys(KeyTable* table, CapabilityLookup lookup) {
  char name[16];
  for (int n = 1; n <= kFunctionNames; ++n) {
    int key = (n - 1) % kFunctionKeyCount;
    int group = (n - 1) / kFunctionKeyCount;  // 0 plain, 1 Shift, 2 Ctrl, 3 Ctrl-Shift, 4 Alt, 5 Alt-Shift
    const u8* codes = group == 0 ? kScanFunction : group == 1 ? kScanShiftFunction : group <= 3 ? kScanCtrlFunction : kScanAltFunction;
    name[0] = 'k';
    name[1] = 'f';
    int at = 2;
    if (n >= 10) name[at++] = char('0' + n / 10);
    name[at++] = char('0' + n % 10);
    name[at] = 0;
    AddCapability(table, lookup, name, KeyKind::kExtended, codes[key]);
  }
}

// The keys the pager does not read, as no key, where their sequence is a common form.
void AddOtherKeys(KeyTable* table, CapabilityLookup lookup) {
  for (const char* other : kOtherKeyNames) {
    const char* sequence = lookup(other);
    if (sequence != nullptr && key_forms::IsCommonForm(sequence)) AddKey(table, sequence, KeyKind::kIgnored, 0);
  }
}

// The other cursor-key mode's twin of each cursor key the description gives.
void AddCursorTwins(KeyTable* table) {
  int known = table->count;
  for (int i = 0; i < known; ++i) {
    KeyEntry e = table->entries[i];
    if (!IsCursorTwin(e)) continue;
    char twin[4] = {char(kKeyEsc), e.bytes[1] == 'O' ? '[' : 'O', char(e.bytes[2]), 0};
    AddKey(table, twin, e.kind, e.value);
  }
}

}  // namespace

void BuildKeyTable(KeyTable* table, const char* (*lookup)(const char* name)) {
  table->count = 0;
  std::memset(seenKeys, 0, sizeof seenKeys);
  AddEditingKeys(table, lookup);
  AddFunctionKeys(table, lookup);
  for (const SingleKey& key : kSingleKeys) AddCapability(table, lookup, key.name, key.kind, key.value);
  AddOtherKeys(table, lookup);
  AddCursorTwins(table);
}

}  // namespace lnx
