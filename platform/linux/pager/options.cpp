// SPDX-License-Identifier: MIT
// The pager's options.
#include "platform/linux/pager/options.h"

#include <cstring>

namespace lnx {
namespace {

enum class Option { kHelp, kVersion, kUnix, kNoUnix };

struct LongOption {
  const char* name;
  Option option;
};

constexpr LongOption kLongOptions[] = {
    {"help", Option::kHelp},
    {"version", Option::kVersion},
    {"unix", Option::kUnix},
    {"no-unix", Option::kNoUnix},
};

// Applies one option; true when reading stops at it.
bool Apply(Option option, PagerOptions* options) {
  switch (option) {
    case Option::kHelp: options->help = true; return true;
    case Option::kVersion: options->version = true; return true;
    case Option::kUnix: options->unixLineEnds = true; return false;
    case Option::kNoUnix: options->unixLineEnds = false; return false;
  }
  return false;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

OptionResult ReadOptions(char* const* words, int count, bool fromVariable, PagerOptions* options) {
  OptionResult result;
  const char* extra = nullptr;
  bool optionsEnded = false;
  for (int i = 0; i < count; ++i) {
    const char* word = words[i];
    bool isOption = !optionsEnded && word[0] == '-' && word[1] != 0;
    if (!isOption) {
      if (fromVariable) {
        result.problem = OptionProblem::kOperandInVariable;
        result.word = word;
        return result;
      }
      if (options->file == nullptr) options->file = word;
      else if (extra == nullptr) extra = word;
      continue;
    }
    if (word[1] == '-') {
      if (word[2] == 0) {
        if (fromVariable) {
          result.problem = OptionProblem::kOperandInVariable;
          result.word = word;
          return result;
        }
        optionsEnded = true;
        continue;
      }
      const char* name = word + 2;
      const char* equals = std::strchr(name, '=');
      std::size_t length = equals ? std::size_t(equals - name) : std::strlen(name);
      const LongOption* found = nullptr;
      int matches = 0;
      for (const LongOption& candidate : kLongOptions) {
        if (length == 0) break;  // "--=...": no name at all
        if (std::strncmp(candidate.name, name, length) != 0) continue;
        if (candidate.name[length] == 0) {  // the whole name: no abbreviation
          found = &candidate;
          matches = 1;
          break;
        }
        found = &candidate;
        ++matches;
      }
      if (matches != 1) {
        result.problem = matches == 0 ? OptionProblem::kUnknownOption : OptionProblem::kAmbiguousOption;
        result.word = word;
        return result;
      }
      if (equals != nullptr) {
        result.problem = OptionProblem::kTakesNoArgument;
        result.word = word;
        return result;
      }
      if (Apply(found->option, options)) return result;
      continue;
    }
    for (const char* letter = word + 1; *letter; ++letter) {
      Option option;
      if (*letter == 'h') {
        option = Option::kHelp;
      } else if (*letter == 'u') {
        option = Option::kUnix;
      } else {
        result.problem = OptionProblem::kUnknownOption;
        result.shortOption[0] = '-';
        result.shortOption[1] = *letter;
        result.word = word;
        return result;
      }
      if (Apply(option, options)) return result;
    }
  }
  if (extra != nullptr) {
    result.problem = OptionProblem::kExtraOperand;
    result.word = extra;
  }
  return result;
}

int SplitWords(char* text, char** words, int room) {
  int count = 0;
  char* p = text;
  while (true) {
    while (*p && IsBlank(*p)) ++p;
    if (*p == 0) return count;
    if (count < room) words[count] = p;
    ++count;
    while (*p && !IsBlank(*p)) ++p;
    if (*p == 0) return count;
    *p++ = 0;
  }
}

}  // namespace lnx
