// SPDX-License-Identifier: MIT
// The terminal descriptions that the tests own: terminfo.src beside this file,
// which the build compiles into the folder PB_TEST_TERMINFO.
#pragma once

#include <cstdlib>
#include <string>

namespace terminal_test {

// The name of the tests' own description of the terminal type `type`, with TERMINFO
// set to their folder, where ncurses looks first. ncurses goes on to the system's
// folders whatever TERMINFO and TERMINFO_DIRS say, so the descriptions carry the
// prefix pbtest-, which no terminfo database has: a type missing from the tests'
// folder is not found at all, never taken from the system in its place.
inline std::string OwnDescription(const std::string& type) {
  setenv("TERMINFO", PB_TEST_TERMINFO, 1);
  return "pbtest-" + type;
}

}  // namespace terminal_test
