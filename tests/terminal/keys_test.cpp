// SPDX-License-Identifier: MIT
// The key decoder against descriptions of real terminals (the tests' own, in
// terminfo.src): what ReadKey makes of the bytes that xterm, tmux, the Linux console
// and a VT100 send for their keys, of sequences that no description names, and of
// UTF-8 characters.
#include <curses.h>
#include <term.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/linux/keys/keys.h"
#include "tests/support/pc.h"
#include "tests/terminal/descriptions.h"

namespace {

using lnx::DecodedKey;
using lnx::DecodeKey;
using lnx::KeyKind;
using lnx::KeyTable;

// tigetstr has two ways to say no: null for a capability the description lacks, and the pointer
// value -1 for a name that is no string capability. Both become nullptr here, so BuildKeyTable has
// one case to handle and the -1 is not read as an address. The answer comes from the terminal that
// setupterm made current.
const char* StringCapability(const char* name) {
  char* value = tigetstr(name);
  return value == nullptr || value == reinterpret_cast<char*>(-1) ? nullptr : value;
}

// The key table of a terminal type from the tests' own description of it; an empty
// table, and a failure, where there is none.
const KeyTable& TableFor(const std::string& type) {
  static KeyTable table;
  static std::string loaded;
  if (loaded != type) {
    int error = 0;
    std::string name = terminal_test::OwnDescription(type);
    if (setupterm(name.c_str(), 1, &error) != OK) {
      ADD_FAILURE() << "no terminfo entry " << name << " in " << PB_TEST_TERMINFO;
      table.count = 0;
      loaded.clear();
      return table;
    }
    lnx::BuildKeyTable(&table, StringCapability);
    del_curterm(cur_term);
    loaded = type;
  }
  return table;
}

// Short names keep the case tables to one row a key. KeyKind::kReply has none and is written in
// full in the rows that expect it.
constexpr KeyKind kByte = KeyKind::kByte;
constexpr KeyKind kExtended = KeyKind::kExtended;
constexpr KeyKind kIgnored = KeyKind::kIgnored;
constexpr KeyKind kIncomplete = KeyKind::kIncomplete;
constexpr KeyKind kGlyph = KeyKind::kGlyph;

// One call of DecodeKey and its expected result. The rows of kKeyCases and kFormCases both have
// this shape, but each table has its own test, and the two differ in the kinds whose value they
// check.
struct KeyCase {
  const char* name;
  const char* terminal;
  std::string bytes;
  // Decides how an unfinished sequence is read. The single byte ESC gives kIncomplete with length
  // 0 when this is false, and the byte 0x1B with length 1 when it is true.
  bool final;     // no more bytes came within the escape delay
  KeyKind kind;
  // Its meaning depends on the kind: the character's byte for kByte, the PC scan code for
  // kExtended, the code page 437 byte whose glyph was typed for kGlyph, and the final letter of
  // the answer for kReply. Rows for kIgnored and kIncomplete hold 0, which is not compared.
  int value;
  // Can be less than the size of the bytes, as only the first key counts: ESC [ 1 ; 9 9 Q q is
  // eight bytes and the expected length is 7, which leaves the q for the next call. It is 0 for
  // kIncomplete, where nothing may be taken yet.
  int length;     // bytes the key takes
};

// Bytes, and what the first key in them is. Strings are built with std::string so
// that a NUL byte can be part of them.
const KeyCase kKeyCases[] = {
    // The keys of the pager's key loop, as each terminal sends them.
    {"xterm PgUp", "xterm-256color", "\033[5~", false, kExtended, pctest::kScanPgUp, 4},
    {"xterm PgDn", "xterm-256color", "\033[6~", false, kExtended, pctest::kScanPgDn, 4},
    {"xterm Up", "xterm-256color", "\033OA", false, kExtended, pctest::kScanUp, 3},
    {"xterm Down", "xterm-256color", "\033OB", false, kExtended, pctest::kScanDown, 3},
    {"xterm Right", "xterm-256color", "\033OC", false, kExtended, pctest::kScanRight, 3},
    {"xterm Left", "xterm-256color", "\033OD", false, kExtended, pctest::kScanLeft, 3},
    {"xterm Home", "xterm-256color", "\033OH", false, kExtended, pctest::kScanHome, 3},
    {"xterm End", "xterm-256color", "\033OF", false, kExtended, pctest::kScanEnd, 3},
    {"xterm F10", "xterm-256color", "\033[21~", false, kExtended, pctest::kScanF10, 5},
    {"tmux Home", "tmux-256color", "\033[1~", false, kExtended, pctest::kScanHome, 4},
    {"tmux End", "tmux-256color", "\033[4~", false, kExtended, pctest::kScanEnd, 4},
    {"tmux F10", "tmux-256color", "\033[21~", false, kExtended, pctest::kScanF10, 5},
    {"linux console Up", "linux", "\033[A", false, kExtended, pctest::kScanUp, 3},
    {"linux console F1", "linux", "\033[[A", false, kExtended, pctest::kScanF1, 4},
    {"vt100 F10", "vt100", "\033Ox", false, kExtended, pctest::kScanF10, 3},

    // Cursor keys in the other cursor-key mode than the description's.
    {"xterm Up in normal cursor mode", "xterm-256color", "\033[A", false, kExtended, pctest::kScanUp, 3},
    {"xterm Home in normal cursor mode", "xterm-256color", "\033[H", false, kExtended, pctest::kScanHome, 3},
    {"linux console Down in application mode", "linux", "\033OB", false, kExtended, pctest::kScanDown, 3},

    // Other function and editing keys get their own PC scan codes, so the loop can
    // tell them from its keys and ignore them.
    {"F1", "xterm-256color", "\033OP", false, kExtended, pctest::kScanF1, 3},
    {"F9", "xterm-256color", "\033[20~", false, kExtended, 0x43, 5},
    {"F11", "xterm-256color", "\033[23~", false, kExtended, 0x85, 5},
    {"F12", "xterm-256color", "\033[24~", false, kExtended, 0x86, 5},
    {"Shift-F1", "xterm-256color", "\033[1;2P", false, kExtended, 0x54, 6},
    {"Ctrl-F10", "xterm-256color", "\033[21;5~", false, kExtended, 0x67, 7},
    {"Alt-F10", "xterm-256color", "\033[21;3~", false, kExtended, 0x71, 7},
    {"Ins", "xterm-256color", "\033[2~", false, kExtended, pctest::kScanIns, 4},
    {"Del", "xterm-256color", "\033[3~", false, kExtended, pctest::kScanDel, 4},
    {"Shift-Tab", "xterm-256color", "\033[Z", false, kExtended, 0x0F, 3},
    {"Shift-PgDn is PgDn, as on the PC", "xterm-256color", "\033[6;2~", false, kExtended, pctest::kScanPgDn, 6},
    {"Ctrl-PgDn", "xterm-256color", "\033[6;5~", false, kExtended, 0x76, 6},
    {"Ctrl-Left", "xterm-256color", "\033[1;5D", false, kExtended, 0x73, 6},
    {"Alt-Up", "xterm-256color", "\033[1;3A", false, kExtended, 0x98, 6},
    {"Alt-x", "xterm-256color", "\033x", false, kExtended, 0x2D, 2},
    {"Alt-1", "xterm-256color", "\0331", false, kExtended, 0x78, 2},
    {"Ctrl-@", "xterm-256color", std::string(1, '\0'), false, kExtended, 0x03, 1},

    // Plain keys.
    {"Esc alone", "xterm-256color", "\033", true, kByte, 0x1B, 1},
    {"slash", "xterm-256color", "/", false, kByte, 0x2F, 1},
    {"a letter", "xterm-256color", "q", false, kByte, 0x71, 1},
    {"Enter", "xterm-256color", "\r", false, kByte, 0x0D, 1},
    {"Backspace sent as DEL", "xterm-256color", "\177", false, kByte, 0x08, 1},
    {"Backspace sent as BS", "vt100", "\b", false, kByte, 0x08, 1},
    {"keypad Enter", "xterm-256color", "\033OM", false, kByte, 0x0D, 3},
    {"Esc pressed twice", "xterm-256color", "\033\033", true, kByte, 0x1B, 1},
    {"Esc typed ahead of a letter", "xterm-256color", "\033\033q", false, kByte, 0x1B, 1},
    {"Esc just before an answer of the terminal", "xterm-256color", "\033\033[?1049;2$y", false, kByte, 0x1B, 1},
    {"Esc before an answer not yet whole", "xterm-256color", "\033\033[?10", false, kIncomplete, 0, 0},
    {"Esc before an answer cut off when time is up", "xterm-256color", "\033\033[?10", true, kByte, 0x1B, 1},

    // Waiting: an Esc or the start of a sequence may go on.
    {"Esc, more may come", "xterm-256color", "\033", false, kIncomplete, 0, 0},
    {"start of a control sequence", "xterm-256color", "\033[", false, kIncomplete, 0, 0},
    {"start of F5", "xterm-256color", "\033[15", false, kIncomplete, 0, 0},
    {"start of a UTF-8 character", "xterm-256color", "\303", false, kIncomplete, 0, 0},

    // Sequences no description names: read to their end and dropped, never Esc.
    {"unknown control sequence", "xterm-256color", "\033[1;99Q", false, kIgnored, 0, 7},
    {"unknown sequence before a key", "xterm-256color", "\033[1;99Qq", false, kIgnored, 0, 7},
    {"another terminal's F1 on xterm", "xterm-256color", "\033[[A", false, kIgnored, 0, 4},
    {"bracketed paste start", "xterm-256color", "\033[200~", false, kIgnored, 0, 6},
    {"focus report", "xterm-256color", "\033[I", false, kIgnored, 0, 3},
    {"unknown SS3 key", "xterm-256color", "\033Oz", false, kIgnored, 0, 3},
    {"operating system command", "xterm-256color", "\033]11;rgb:0000/0000/0000\007", false, kIgnored, 0, 24},
    {"string ended by ST", "xterm-256color", "\033P1$r0m\033\\", false, kIgnored, 0, 9},
    {"unfinished sequence when time is up", "xterm-256color", "\033[1;5", true, kIgnored, 0, 5},
    {"Alt with a sequence", "xterm-256color", "\033\033[A", false, kIgnored, 0, 4},
    {"Alt with punctuation", "xterm-256color", "\033.", true, kIgnored, 0, 2},
    {"Esc-intermediate sequence", "xterm-256color", "\033(B", false, kIgnored, 0, 3},

    // Characters beyond ASCII arrive in UTF-8 and become their code page 437 byte.
    {"e acute", "xterm-256color", "\303\251", false, kByte, 0x82, 2},
    {"capital E acute", "xterm-256color", "\303\211", false, kByte, 0x90, 2},
    {"box drawing double horizontal", "xterm-256color", "\342\225\220", false, kByte, 0xCD, 3},
    {"no-break space", "xterm-256color", "\302\240", false, kByte, 0xFF, 2},
    {"smiley, the glyph of 01h", "xterm-256color", "\342\230\272", false, kGlyph, 0x01, 3},
    {"left arrow, the glyph of 1Bh, is no Esc", "xterm-256color", "\342\206\220", false, kGlyph, 0x1B, 3},
    {"euro sign, not in code page 437", "xterm-256color", "\342\202\254", false, kIgnored, 0, 3},
    {"emoji, four bytes", "xterm-256color", "\360\237\230\200", false, kIgnored, 0, 4},
    {"stray continuation byte", "xterm-256color", "\251", false, kIgnored, 0, 1},
    {"lead byte before ASCII", "xterm-256color", "\303q", false, kIgnored, 0, 1},
    {"overlong encoding", "xterm-256color", "\340\201\201", false, kIgnored, 0, 1},
    {"cut-off character when time is up", "xterm-256color", "\342\225", true, kIgnored, 0, 2},
};

// Each row is decoded on its own, with the key table of its terminal. To cover another key, add a
// row to kKeyCases; the loop needs no change unless the row expects a kind whose value is not
// compared below.
TEST(KeyDecoder, DecodesTerminalBytes) {
  for (const KeyCase& c : kKeyCases) {
    SCOPED_TRACE(c.name);
    const KeyTable& table = TableFor(c.terminal);
    // The length comes from size() and not from a search for the terminator, so the Ctrl-@ row, a
    // single NUL byte, is passed as one byte and not as none.
    DecodedKey key = DecodeKey(table, reinterpret_cast<const u8*>(c.bytes.data()), int(c.bytes.size()), c.final);
    // Kinds are compared as int so that a failure prints plain numbers.
    EXPECT_EQ(int(key.kind), int(c.kind));
    // The value is compared just for the kinds that carry one in this table. For kIgnored and
    // kIncomplete the decoder may leave anything in it.
    if (c.kind == kByte || c.kind == kExtended || c.kind == kGlyph) {
      EXPECT_EQ(key.value, c.value);
    }
    // Compared for every kind, because a reader moves on by this number: too small and the tail of
    // a dropped sequence would come out as typed letters, too large and the next key would be
    // lost.
    EXPECT_EQ(key.length, c.length);
  }
}

// A run of keys, as a paste or keys typed ahead deliver them: every key comes out
// in order, and the unknown sequence and the mouse reports among them take nothing
// else with them (nor leave a byte of theirs behind, such as a slash).
TEST(KeyDecoder, SplitsARunOfKeysInOrder) {
  const KeyTable& table = TableFor("xterm-256color");
  const std::string bytes = "\033[6~/\303\251\033[9;9z\033OA\033[Ma/!\033[M /!\r";
  struct Expected {
    KeyKind kind;
    int value;
  } expected[] = {{kExtended, 0x51}, {kByte, 0x2F}, {kByte, 0x82}, {kIgnored, 0}, {kExtended, 0x48},
                  {kExtended, 0x50}, {kIgnored, 0}, {kByte, 0x0D}};
  size_t at = 0;
  for (const Expected& e : expected) {
    ASSERT_LT(at, bytes.size());
    DecodedKey key = DecodeKey(table, reinterpret_cast<const u8*>(bytes.data() + at), int(bytes.size() - at), false);
    EXPECT_EQ(int(key.kind), int(e.kind)) << "at byte " << at;
    if (e.kind != kIgnored) {
      EXPECT_EQ(key.value, e.value) << "at byte " << at;
    }
    ASSERT_GT(key.length, 0);
    at += key.length;
  }
  EXPECT_EQ(at, bytes.size());
}

// Every key sequence a description names is known whole, and no proper beginning of
// one decodes as a key while more bytes may come.
TEST(KeyDecoder, WaitsForTheRestOfEveryKnownKey) {
  for (const char* type : {"xterm-256color", "tmux-256color", "linux", "screen", "vt100", "scoansi"}) {
    SCOPED_TRACE(type);
    const KeyTable& table = TableFor(type);
    ASSERT_GT(table.count, 10);
    for (int i = 0; i < table.count; ++i) {
      const lnx::KeyEntry& e = table.entries[i];
      DecodedKey whole = DecodeKey(table, e.bytes, e.length, false);
      EXPECT_EQ(int(whole.kind), int(e.kind)) << "entry " << i;
      EXPECT_EQ(whole.length, e.length) << "entry " << i;
      for (int n = 1; n < e.length; ++n) {
        DecodedKey part = DecodeKey(table, e.bytes, n, false);
        EXPECT_EQ(int(part.kind), int(kIncomplete)) << "entry " << i << ", " << n << " bytes";
      }
    }
  }
}

// The forms that terminals send whatever TERM says: under every description each is
// its key, except where the description gives the sequence to another key: vt220's
// and rxvt's Find and Select are ESC [ 1 ~ and ESC [ 4 ~, no key of the pager's; the
// old rxvt's Ctrl-Shift cursor keys are ESC O A to ESC O D, which are Ctrl's on the PC.
TEST(KeyDecoder, CommonFormsUnderEveryDescription) {
  // A sequence and the scan code it has under each description that is not listed with it in
  // others.
  struct Form {
    const char* bytes;
    int scan;
  } forms[] = {
      {"\033[1~", pctest::kScanHome}, {"\033[7~", pctest::kScanHome}, {"\033[H", pctest::kScanHome},
      {"\033OH", pctest::kScanHome},  {"\033[4~", pctest::kScanEnd},  {"\033[8~", pctest::kScanEnd},
      {"\033[F", pctest::kScanEnd},   {"\033OF", pctest::kScanEnd},   {"\033[5~", pctest::kScanPgUp},
      {"\033[6~", pctest::kScanPgDn}, {"\033[A", pctest::kScanUp},    {"\033OA", pctest::kScanUp},
      {"\033[B", pctest::kScanDown},  {"\033OB", pctest::kScanDown},  {"\033[C", pctest::kScanRight},
      {"\033OC", pctest::kScanRight}, {"\033[D", pctest::kScanLeft},  {"\033OD", pctest::kScanLeft},
      {"\033[21~", pctest::kScanF10},
  };
  // The exceptions, found by terminal type and bytes together. A kIgnored row still expects the
  // sequence to be taken whole, so that none of its bytes turn up as typed characters.
  struct Other {
    const char* terminal;
    const char* bytes;
    KeyKind kind;
    int value;
  } others[] = {
      {"vt220", "\033[1~", kIgnored, 0}, {"vt220", "\033[4~", kIgnored, 0}, {"rxvt-unicode", "\033[1~", kIgnored, 0},
      {"rxvt-unicode", "\033[4~", kIgnored, 0}, {"rxvt", "\033[1~", kIgnored, 0}, {"rxvt", "\033[4~", kIgnored, 0},
      {"rxvt", "\033OA", kExtended, 0x8D}, {"rxvt", "\033OB", kExtended, 0x91}, {"rxvt", "\033OC", kExtended, 0x74},
      {"rxvt", "\033OD", kExtended, 0x73},
  };
  // TableFor is called once for each type, outside the loop over the forms, so each description is
  // loaded a single time.
  for (const char* type : {"xterm-256color", "tmux-256color", "screen", "screen-256color", "linux", "vt100", "vt220",
                           "rxvt", "rxvt-unicode", "putty", "ansi", "konsole"}) {
    const KeyTable& table = TableFor(type);
    for (const Form& form : forms) {
      // The + 1 leaves out the ESC, so the trace reads as plain text, such as "vt220 [1~".
      SCOPED_TRACE(std::string(type) + " " + (form.bytes + 1));
      // Starts from the common meaning and lets a matching exception replace it. ESC [ 1 ~ is
      // expected as Home on xterm-256color, but on vt220 the first row of others turns it into
      // kIgnored.
      KeyKind kind = kExtended;
      int value = form.scan;
      for (const Other& o : others) {
        // Both sides are compared as std::string, because == on two char pointers would compare
        // addresses and not text.
        if (std::string(o.terminal) == type && std::string(o.bytes) == form.bytes) {
          kind = o.kind;
          value = o.value;
        }
      }
      int length = int(std::strlen(form.bytes));
      // A whole sequence has to mean the same whether or not the escape delay has run out, so both
      // states are tried.
      for (bool final : {false, true}) {
        DecodedKey key = DecodeKey(table, reinterpret_cast<const u8*>(form.bytes), length, final);
        EXPECT_EQ(int(key.kind), int(kind));
        if (kind != kIgnored) {
          EXPECT_EQ(key.value, value);
        }
        EXPECT_EQ(key.length, length);
      }
    }
  }
}

// Modified keys in xterm's form, the keys of the progressive keyboard protocol (CSI u,
// with the "disambiguate" flag), and the terminal's answers to the session's
// questions, where no description names them.
const KeyCase kFormCases[] = {
    // xterm's modifiers: 1 + Shift 1, Alt 2, Ctrl 4; Shift gives the plain key.
    {"Ctrl-Home", "vt100", "\033[1;5H", false, kExtended, 0x77, 6},
    {"Alt-End", "vt100", "\033[1;3F", false, kExtended, 0x9F, 6},
    {"Shift-Up", "vt100", "\033[1;2A", false, kExtended, pctest::kScanUp, 6},
    {"Ctrl-PgDn", "vt100", "\033[6;5~", false, kExtended, 0x76, 6},
    {"Alt-PgUp", "vt100", "\033[5;3~", false, kExtended, 0x99, 6},
    {"Ctrl-Shift-Right as Ctrl", "vt100", "\033[1;6C", false, kExtended, 0x74, 6},
    {"Shift-F10", "vt100", "\033[21;2~", false, kExtended, 0x5D, 7},
    {"Ctrl-F1", "vt100", "\033[1;5P", false, kExtended, 0x5E, 6},
    {"F1 as CSI P", "vt100", "\033[P", false, kExtended, pctest::kScanF1, 3},
    {"F5", "vt100", "\033[15~", false, kExtended, 0x3F, 5},
    {"F12", "vt100", "\033[24~", false, kExtended, 0x86, 5},
    {"Home with Num Lock on", "vt100", "\033[1;129H", false, kExtended, pctest::kScanHome, 8},
    {"Super-Home is no PC key", "vt100", "\033[1;9H", false, kIgnored, 0, 6},
    {"Home as 7 with Ctrl", "vt100", "\033[7;5~", false, kExtended, 0x77, 6},
    {"a number no key has", "vt100", "\033[9~", false, kIgnored, 0, 4},
    {"letter form with a number", "vt100", "\033[2H", false, kIgnored, 0, 4},
    {"Shift-Tab", "vt100", "\033[Z", false, kExtended, 0x0F, 3},
    {"the keypad's 5", "vt100", "\033[E", false, kExtended, 0x4C, 3},

    // The keyboard protocol's keys.
    {"Esc", "xterm-256color", "\033[27u", false, kByte, 0x1B, 5},
    {"Ctrl-Esc", "xterm-256color", "\033[27;5u", false, kByte, 0x1B, 7},
    {"Esc with Num Lock on", "xterm-256color", "\033[27;129u", false, kByte, 0x1B, 9},
    {"Esc released", "xterm-256color", "\033[27;1:3u", false, kIgnored, 0, 9},
    {"Esc repeated", "xterm-256color", "\033[27;1:2u", false, kByte, 0x1B, 9},
    {"Alt-Esc", "xterm-256color", "\033[27;3u", false, kIgnored, 0, 7},
    {"Ctrl-C", "xterm-256color", "\033[99;5u", false, kByte, 0x03, 7},
    {"Ctrl-Backslash", "xterm-256color", "\033[92;5u", false, kByte, 0x1C, 7},
    {"Ctrl-Z", "xterm-256color", "\033[122;5u", false, kByte, 0x1A, 8},
    {"Ctrl-L", "xterm-256color", "\033[108;5u", false, kByte, 0x0C, 8},
    {"Ctrl-Shift-L as Ctrl-L", "xterm-256color", "\033[108;6u", false, kByte, 0x0C, 8},
    {"Ctrl-[ is Esc", "xterm-256color", "\033[91;5u", false, kByte, 0x1B, 7},
    {"Ctrl-Space is Ctrl-@", "xterm-256color", "\033[32;5u", false, kExtended, 0x03, 7},
    {"Ctrl-1 stays 1", "xterm-256color", "\033[49;5u", false, kByte, '1', 7},
    {"Alt-a", "xterm-256color", "\033[97;3u", false, kExtended, 0x1E, 7},
    {"Alt-Shift-x", "xterm-256color", "\033[120;4u", false, kExtended, 0x2D, 8},
    {"Ctrl-Alt-a is no PC key", "xterm-256color", "\033[97;7u", false, kIgnored, 0, 7},
    {"Alt-comma is no PC key", "xterm-256color", "\033[44;3u", false, kIgnored, 0, 7},
    {"Shift-a", "xterm-256color", "\033[97;2u", false, kByte, 'A', 7},
    {"Shift-a with its shifted key", "xterm-256color", "\033[97:65;2u", false, kByte, 'A', 10},
    {"slash", "xterm-256color", "\033[47u", false, kByte, '/', 5},
    {"Enter", "xterm-256color", "\033[13u", false, kByte, 0x0D, 5},
    {"Alt-Enter", "xterm-256color", "\033[13;3u", false, kIgnored, 0, 7},
    {"Tab", "xterm-256color", "\033[9u", false, kByte, 0x09, 4},
    {"Backspace", "xterm-256color", "\033[127u", false, kByte, 0x08, 6},
    {"e acute", "xterm-256color", "\033[233u", false, kByte, 0x82, 6},
    {"euro sign, not in code page 437", "xterm-256color", "\033[8364u", false, kIgnored, 0, 7},
    {"keypad 0 with Num Lock on", "xterm-256color", "\033[57399;129u", false, kByte, '0', 12},
    {"keypad slash", "xterm-256color", "\033[57410u", false, kByte, '/', 8},
    {"keypad Enter", "xterm-256color", "\033[57414u", false, kByte, 0x0D, 8},
    {"keypad Home", "xterm-256color", "\033[57423u", false, kExtended, pctest::kScanHome, 8},
    {"keypad End with Ctrl", "xterm-256color", "\033[57424;5u", false, kExtended, 0x75, 10},
    {"keypad PgDn", "xterm-256color", "\033[57422u", false, kExtended, pctest::kScanPgDn, 8},
    {"keypad Up", "xterm-256color", "\033[57419u", false, kExtended, pctest::kScanUp, 8},
    {"keypad Begin", "xterm-256color", "\033[57427~", false, kExtended, 0x4C, 8},
    {"a media key", "xterm-256color", "\033[57428u", false, kIgnored, 0, 8},
    {"Home of the protocol", "xterm-256color", "\033[H", false, kExtended, pctest::kScanHome, 3},
    {"F3 of the protocol", "xterm-256color", "\033[13~", false, kExtended, 0x3D, 5},

    // Answers to the session's questions.
    {"a mode's state", "xterm-256color", "\033[?1007;1$y", false, KeyKind::kReply, 'y', 11},
    {"the keyboard protocol's flags", "xterm-256color", "\033[?0u", false, KeyKind::kReply, 'u', 5},
    {"primary device attributes", "xterm-256color", "\033[?62;c", false, KeyKind::kReply, 'c', 7},
    {"tmux's device attributes", "tmux-256color", "\033[?1;2c", false, KeyKind::kReply, 'c', 7},
    {"an answer before a key", "xterm-256color", "\033[?1049;2$y\033[B", false, KeyKind::kReply, 'y', 11},
    {"secondary device attributes, never asked", "xterm-256color", "\033[>1;95;0c", false, kIgnored, 0, 10},
    {"a report without its intermediate", "xterm-256color", "\033[?1;2y", false, kIgnored, 0, 7},
    {"an answer cut off", "xterm-256color", "\033[?1007;", false, kIncomplete, 0, 0},
};

// Mouse reports, which come only where something else turned mouse reporting on (the
// pager never does): each is read whole, the wheel as Up and Down, with its
// modifiers as the cursor keys take them, and every other report is no key. The old
// form is ESC [ M and three bytes, each 32 + a value: the button with its modifier
// bits (4 Shift, 8 Alt, 16 Ctrl, 32 motion, 64 the wheel), the column and the row,
// whatever characters those bytes are; SGR's (1006) is ESC [ < b ; x ; y and M for a
// press or m for a release, urxvt's (1015) ESC [ 32 + b ; x ; y M.
const KeyCase kMouseCases[] = {
    {"old form: wheel up", "xterm-256color", "\033[M`!!", false, kExtended, pctest::kScanUp, 6},
    {"old form: wheel down", "xterm-256color", "\033[Ma!!", false, kExtended, pctest::kScanDown, 6},
    {"old form: wheel up at column 15, a slash", "xterm-256color", "\033[M`/!", false, kExtended, pctest::kScanUp, 6},
    {"old form: wheel down at row 95, a DEL", "xterm-256color", "\033[Ma!\177", false, kExtended, pctest::kScanDown, 6},
    {"old form: wheel down with Shift", "xterm-256color", "\033[Me!!", false, kExtended, pctest::kScanDown, 6},
    {"old form: wheel up with Ctrl", "xterm-256color", "\033[Mp!!", false, kExtended, 0x8D, 6},
    {"old form: wheel up with Alt", "xterm-256color", "\033[Mh!!", false, kExtended, 0x98, 6},
    {"old form: wheel left is no key", "xterm-256color", "\033[Mb!!", false, kIgnored, 0, 6},
    {"old form: a button press", "xterm-256color", "\033[M !!", false, kIgnored, 0, 6},
    {"old form: a button release", "xterm-256color", "\033[M#!!", false, kIgnored, 0, 6},
    {"old form: motion with a button held", "xterm-256color", "\033[M@!!", false, kIgnored, 0, 6},
    {"old form: a report before a key", "xterm-256color", "\033[M`!!q", false, kExtended, pctest::kScanUp, 6},
    {"old form: the start, more to come", "xterm-256color", "\033[M", false, kIncomplete, 0, 0},
    {"old form: two bytes, more to come", "xterm-256color", "\033[M`!", false, kIncomplete, 0, 0},
    {"old form: the start when time is up", "xterm-256color", "\033[M", true, kIgnored, 0, 3},
    {"old form: cut off when time is up", "xterm-256color", "\033[M`!", true, kIgnored, 0, 5},
    {"old form under tmux, whose kmous is ESC [ M", "tmux-256color", "\033[Ma!!", false, kExtended, pctest::kScanDown, 6},
    {"the SCO console's F1 is ESC [ M", "scoansi", "\033[M`!!", false, kExtended, pctest::kScanF1, 3},
    {"SGR: wheel up", "xterm-256color", "\033[<64;15;1M", false, kExtended, pctest::kScanUp, 11},
    {"SGR: wheel down", "xterm-256color", "\033[<65;1;1M", false, kExtended, pctest::kScanDown, 10},
    {"SGR: wheel up with Ctrl", "xterm-256color", "\033[<80;1;1M", false, kExtended, 0x8D, 10},
    {"SGR: a button press", "xterm-256color", "\033[<0;1;1M", false, kIgnored, 0, 9},
    {"SGR: a button release", "xterm-256color", "\033[<0;1;1m", false, kIgnored, 0, 9},
    {"SGR: motion", "xterm-256color", "\033[<35;300;70M", false, kIgnored, 0, 13},
    {"SGR: not yet whole", "xterm-256color", "\033[<64;15", false, kIncomplete, 0, 0},
    {"urxvt: wheel down", "xterm-256color", "\033[97;15;1M", false, kExtended, pctest::kScanDown, 10},
    {"urxvt: a button press", "xterm-256color", "\033[32;15;1M", false, kIgnored, 0, 10},
};

TEST(KeyDecoder, DecodesMouseReports) {
  for (const KeyCase& c : kMouseCases) {
    SCOPED_TRACE(c.name);
    const KeyTable& table = TableFor(c.terminal);
    DecodedKey key = DecodeKey(table, reinterpret_cast<const u8*>(c.bytes.data()), int(c.bytes.size()), c.final);
    EXPECT_EQ(int(key.kind), int(c.kind));
    if (c.kind == kExtended) {
      EXPECT_EQ(key.value, c.value);
    }
    EXPECT_EQ(key.length, c.length);
  }
}

// The second number in a row's bytes is 1 plus the modifiers. Ctrl-Shift-Right has 6, which is 1 +
// 1 + 4, and is expected as Ctrl-Right, 0x74. Num Lock adds 128, so Home with 129 is still plain
// Home, while Super adds 8 and makes 9, which is no PC key. A part after a colon, as in 1:3, tells
// a release from a press or a repeat.
TEST(KeyDecoder, DecodesCommonAndProtocolForms) {
  for (const KeyCase& c : kFormCases) {
    SCOPED_TRACE(c.name);
    const KeyTable& table = TableFor(c.terminal);
    DecodedKey key = DecodeKey(table, reinterpret_cast<const u8*>(c.bytes.data()), int(c.bytes.size()), c.final);
    EXPECT_EQ(int(key.kind), int(c.kind));
    // Written as the kinds to leave out, so that the final letter of a kReply is compared as well:
    // y for a mode's state, u for the keyboard protocol's flags, c for device attributes.
    if (c.kind != kIgnored && c.kind != kIncomplete) {
      EXPECT_EQ(key.value, c.value);
    }
    // For an answer with a key behind it, the length must stop at the answer: ESC [ ? 1049 ; 2 $ y
    // takes 11 of the 14 bytes, and the three of ESC [ B stay for the next call.
    EXPECT_EQ(key.length, c.length);
  }
}

// Pins down how empty numbers are read. One before a semicolon counts as 0, so ?;4 gives 0 and 4;
// nothing after the last semicolon adds no number, so ?62; gives just 62; and no digits at all
// give an empty list, not a single 0.
TEST(KeyDecoder, ReplyNumbers) {
  struct Case {
    const char* bytes;
    std::vector<int> numbers;
  } cases[] = {
      {"\033[?1007;2$y", {1007, 2}}, {"\033[?62;c", {62}}, {"\033[?1;2c", {1, 2}},
      {"\033[?0u", {0}},             {"\033[?u", {}},       {"\033[?;4$y", {0, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes + 1);
    // Filled with -1, which no case expects, so a number that is counted but never stored shows up
    // as a mismatch.
    int numbers[4] = {-1, -1, -1, -1};
    int count = lnx::ReplyNumbers(reinterpret_cast<const u8*>(c.bytes), int(std::strlen(c.bytes)), numbers, 4);
    // The count is cut to the array's size before it marks the end of the range, so that a count
    // above 4 makes the comparison fail and does not read past the array.
    EXPECT_EQ(std::vector<int>(numbers, numbers + (count < 4 ? count : 4)), c.numbers);
  }
}

// Digits alone are taken as the short delay in milliseconds, up to 10000. Letters, a sign, a unit
// or a leading space make the whole value void, and the default of 15 applies, as it does when
// nothing is set. 0 is a valid value and not a request for the default.
TEST(EscapeDelays, FromEscdelay) {
  struct Case {
    const char* value;
    // In these rows the long delay is four times the short one but at least 300: 25 would give 100
    // and is raised to 300, 100 gives 400, and the capped 10000 gives 40000.
    int shortMs, longMs;
  } cases[] = {
      {nullptr, 15, 300}, {"", 15, 300},       {"25", 25, 300},       {"0", 0, 300},
      {"100", 100, 400},  {"1000", 1000, 4000}, {"99999999", 10000, 40000},
      {"abc", 15, 300},   {"-5", 15, 300},     {"25ms", 15, 300},     {" 25", 15, 300},
  };
  for (const Case& c : cases) {
    // The null row stands for a variable that is not set and needs a label of its own in the
    // trace.
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    lnx::EscapeDelays d = lnx::EscapeDelaysFor(c.value);
    EXPECT_EQ(d.shortMs, c.shortMs);
    EXPECT_EQ(d.longMs, c.longMs);
  }
}

}  // namespace
