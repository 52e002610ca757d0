// SPDX-License-Identifier: MIT
// The pager's command line on Linux: `dospager [OPTION]... [--] [FILE]`, with
// default options from the environment variable DOSPAGER. Plain code without the
// system, so that it can be tested on its own.
#pragma once

namespace lnx {

struct PagerOptions {
  bool help = false;
  bool version = false;
  bool unixLineEnds = false;    // -u, --unix: a lone LF ends a line as well
  const char* file = nullptr;   // the FILE operand, or null when none was given
};

enum class OptionProblem {
  kNone,
  kUnknownOption,      // word: the option as typed (one letter, as "-x", for a short one)
  kAmbiguousOption,    // word: the abbreviation that fits several long options
  kTakesNoArgument,    // word: the long option, with its "=..."
  kExtraOperand,       // word: the second FILE
  kOperandInVariable,  // word: a word of DOSPAGER that is not an option
};

struct OptionResult {
  OptionProblem problem = OptionProblem::kNone;
  const char* word = nullptr;  // points into the words given
  char shortOption[3] = {};    // "-x" for an unknown short option inside a bundle

  // The word the problem is about.
  const char* Word() const { return shortOption[0] ? shortOption : word; }
};

// Reads `count` words as options and operands into `options`. Options and operands
// may come in any order; "--" ends the options, "-" is an operand (standard input).
// Short options can be bundled (-uh). Long options can be abbreviated to any
// prefix that fits only one of them. With `fromVariable`, the words are the
// DOSPAGER variable's, which may hold options only. Reading stops at --help or
// --version (set in `options`) and at the first problem; otherwise a second
// operand is the problem.
OptionResult ReadOptions(char* const* words, int count, bool fromVariable, PagerOptions* options);

// Splits `text` in place into words separated by blanks, tabs and line ends; stores
// at most `room` of them in `words` and returns how many there are in all.
int SplitWords(char* text, char** words, int room);

}  // namespace lnx
