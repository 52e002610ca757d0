// The terminal descriptions as the pager reads them: for every description on this
// machine, the key table that the pager builds from its own index of the key names
// equals the one built through tigetstr, name by name.
#include <curses.h>
#include <dirent.h>
#include <term.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "platform/linux/terminfo.h"

namespace {

const char* StringCapability(const char* name) {
  char* value = tigetstr(name);
  return value == nullptr || value == reinterpret_cast<char*>(-1) ? nullptr : value;
}

// The names of the compiled descriptions in the system's terminfo directories.
std::set<std::string> DescriptionNames() {
  std::set<std::string> names;
  for (const char* root : {"/usr/share/terminfo", "/lib/terminfo", "/etc/terminfo"}) {
    DIR* top = opendir(root);
    if (top == nullptr) continue;
    while (dirent* letter = readdir(top)) {
      if (letter->d_name[0] == '.') continue;
      std::string path = std::string(root) + "/" + letter->d_name;
      DIR* inner = opendir(path.c_str());
      if (inner == nullptr) continue;
      while (dirent* entry = readdir(inner)) {
        if (entry->d_name[0] != '.') names.insert(entry->d_name);
      }
      closedir(inner);
    }
    closedir(top);
  }
  return names;
}

TEST(TerminalDescription, KeyTableEqualsTheOneThroughTigetstr) {
  std::set<std::string> names = DescriptionNames();
  ASSERT_GE(names.size(), 10u) << "the terminfo database is missing";
  std::set<std::string> loaded;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    setenv("TERM", name.c_str(), 1);
    lnx::TerminalFacts facts = {};
    static lnx::KeyTable ours;
    static lnx::KeyTable expected;
    if (!lnx::ReadTerminalDescription(-1, &facts, &ours)) continue;  // a name the database cannot load
    loaded.insert(name);
    lnx::BuildKeyTable(&expected, StringCapability);
    ASSERT_EQ(ours.count, expected.count);
    for (int i = 0; i < ours.count; ++i) {
      const lnx::KeyEntry& a = ours.entries[i];
      const lnx::KeyEntry& b = expected.entries[i];
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.bytes), a.length),
                std::string(reinterpret_cast<const char*>(b.bytes), b.length)) << "entry " << i;
      EXPECT_EQ(a.kind, b.kind) << "entry " << i;
      EXPECT_EQ(a.value, b.value) << "entry " << i;
    }
    del_curterm(cur_term);
  }
  for (const char* known : {"xterm-256color", "tmux-256color", "screen", "linux", "vt100", "vt220"}) {
    EXPECT_TRUE(loaded.count(known)) << known << " was not read";
  }
}

}  // namespace
