// SPDX-License-Identifier: MIT
// The key decoder against real terminal descriptions: what ReadKey makes of the
// bytes that xterm, tmux, the Linux console and a VT100 send for their keys, of
// sequences that no description names, and of UTF-8 characters.
#include <curses.h>
#include <term.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/linux/keys.h"
#include "tests/support/pc.h"

namespace {

using lnx::DecodedKey;
using lnx::DecodeKey;
using lnx::KeyKind;
using lnx::KeyTable;

const char* StringCapability(const char* name) {
  char* value = tigetstr(name);
  return value == nullptr || value == reinterpret_cast<char*>(-1) ? nullptr : value;
}

// The key table of a terminal type from the system's terminfo database.
const KeyTable& TableFor(const std::string& type) {
  static KeyTable table;
  static std::string loaded;
  if (loaded != type) {
    int error = 0;
    if (setupterm(type.c_str(), 1, &error) != OK) ADD_FAILURE() << "no terminfo entry for " << type;
    lnx::BuildKeyTable(&table, StringCapability);
    del_curterm(cur_term);
    loaded = type;
  }
  return table;
}

constexpr KeyKind kByte = KeyKind::kByte;
constexpr KeyKind kExtended = KeyKind::kExtended;
constexpr KeyKind kIgnored = KeyKind::kIgnored;
constexpr KeyKind kIncomplete = KeyKind::kIncomplete;
constexpr KeyKind kGlyph = KeyKind::kGlyph;

struct KeyCase {
  const char* name;
  const char* terminal;
  std::string bytes;
  bool final;     // no more bytes came within the escape delay
  KeyKind kind;
  int value;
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

TEST(KeyDecoder, DecodesTerminalBytes) {
  for (const KeyCase& c : kKeyCases) {
    SCOPED_TRACE(c.name);
    const KeyTable& table = TableFor(c.terminal);
    DecodedKey key = DecodeKey(table, reinterpret_cast<const u8*>(c.bytes.data()), int(c.bytes.size()), c.final);
    EXPECT_EQ(int(key.kind), int(c.kind));
    if (c.kind == kByte || c.kind == kExtended || c.kind == kGlyph) {
      EXPECT_EQ(key.value, c.value);
    }
    EXPECT_EQ(key.length, c.length);
  }
}

// A run of keys, as a paste or keys typed ahead deliver them: every key comes out
// in order, and the unknown sequence among them takes nothing else with it.
TEST(KeyDecoder, SplitsARunOfKeysInOrder) {
  const KeyTable& table = TableFor("xterm-256color");
  const std::string bytes = "\033[6~/\303\251\033[9;9z\033OA\r";
  struct Expected {
    KeyKind kind;
    int value;
  } expected[] = {{kExtended, 0x51}, {kByte, 0x2F}, {kByte, 0x82}, {kIgnored, 0}, {kExtended, 0x48}, {kByte, 0x0D}};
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
  for (const char* type : {"xterm-256color", "tmux-256color", "linux", "screen", "vt100"}) {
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

}  // namespace
