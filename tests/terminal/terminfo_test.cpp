// SPDX-License-Identifier: MIT
// The terminal descriptions as the pager reads them: the facts that decide the
// display kind, and keys of the description decoded to what the pager acts on; the
// descriptions are the tests' own (terminfo.src), loaded as TERM names them.
#include <curses.h>
#include <term.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/linux/screen_writer/terminfo.h"
#include "tests/terminal/descriptions.h"

namespace {

// Checks the terminal description reader and the key decoder against the terminfo entries
// installed on the system. For each terminal name the test sets TERM, loads the description,
// builds the key table and compares the facts. It then takes each key's byte string from the same
// description through tigetstr and decodes it with that table. The loaded description is curses'
// global cur_term, so the steps must stay in this order.
struct KeyCase {
  const char* capability;  // the key's capability in the description
  lnx::KeyKind kind;
  u8 value;
};

struct DescriptionCase {
  const char* term;
  // -1 is expected where the description gives no colour count, as for vt100.
  int colours;
  bool eatsNewline;
  std::vector<KeyCase> keys;
};

TEST(TerminalDescription, FactsAndKeysOfKnownTerminals) {
  using lnx::KeyKind;
  std::vector<DescriptionCase> cases = {
      {"xterm-256color", 256, true,
       {{"kcuu1", KeyKind::kExtended, 0x48}, {"kcud1", KeyKind::kExtended, 0x50}, {"knp", KeyKind::kExtended, 0x51},
        {"kpp", KeyKind::kExtended, 0x49}, {"kf10", KeyKind::kExtended, 0x44}, {"khome", KeyKind::kExtended, 0x47},
        {"kUP5", KeyKind::kExtended, 0x8D}, {"kDN5", KeyKind::kExtended, 0x91}}},
      {"tmux-256color", 256, true,
       {{"kcuu1", KeyKind::kExtended, 0x48}, {"knp", KeyKind::kExtended, 0x51}, {"kf10", KeyKind::kExtended, 0x44}}},
      {"linux", 8, true,
       {{"kcuu1", KeyKind::kExtended, 0x48}, {"knp", KeyKind::kExtended, 0x51}, {"kf10", KeyKind::kExtended, 0x44}}},
      {"vt100", -1, true, {{"kcuu1", KeyKind::kExtended, 0x48}, {"kf1", KeyKind::kExtended, 0x3B}}},
  };
  for (const DescriptionCase& c : cases) {
    SCOPED_TRACE(c.term);
    setenv("TERM", terminal_test::OwnDescription(c.term).c_str(), 1);
    lnx::TerminalFacts facts = {};
    static lnx::KeyTable table;
    ASSERT_TRUE(lnx::ReadTerminalDescription(-1, &facts));
    lnx::ReadKeyCapabilities(&table);
    EXPECT_EQ(facts.colourCount, c.colours);
    EXPECT_EQ(facts.eatsNewline, c.eatsNewline);
    EXPECT_TRUE(facts.placesCursor);
    for (const KeyCase& k : c.keys) {
      SCOPED_TRACE(k.capability);
      const char* bytes = tigetstr(k.capability);
      ASSERT_TRUE(bytes != nullptr && bytes != reinterpret_cast<char*>(-1));
      int length = int(std::strlen(bytes));
      lnx::DecodedKey key = lnx::DecodeKey(table, reinterpret_cast<const u8*>(bytes), length, true);
      EXPECT_EQ(key.kind, k.kind);
      EXPECT_EQ(key.value, k.value);
      EXPECT_EQ(key.length, length);
    }
    del_curterm(cur_term);
  }
  EXPECT_FALSE([] {
    setenv("TERM", "no-such-terminal", 1);
    lnx::TerminalFacts facts = {};
    return lnx::ReadTerminalDescription(-1, &facts);
  }());
}

}  // namespace
