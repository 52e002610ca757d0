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

OptionResult Problem(OptionProblem problem, const char* word) {
  OptionResult result;
  result.problem = problem;
  result.word = word;
  return result;
}

// The long option that `name` (up to `length` bytes) names, whole or as a prefix of
// only one; null with `*matches` 0 (none) or more than 1 (ambiguous).
const LongOption* FindLongOption(const char* name, std::size_t length, int* matches) {
  const LongOption* found = nullptr;
  *matches = 0;
  for (const LongOption& candidate : kLongOptions) {
    if (length == 0) break;  // "--=...": no name at all
    if (std::strncmp(candidate.name, name, length) != 0) continue;
    if (candidate.name[length] == 0) {  // the whole name: no abbreviation
      *matches = 1;
      return &candidate;
    }
    found = &candidate;
    ++*matches;
  }
  return *matches == 1 ? found : nullptr;
}

// Reads one long option ("--name"); true when reading stops at it, with a problem
// in `*result` or at --help and --version.
bool ReadLongOption(const char* word, PagerOptions* options, OptionResult* result) {
  const char* name = word + 2;
  const char* equals = std::strchr(name, '=');
  std::size_t length = equals ? std::size_t(equals - name) : std::strlen(name);
  int matches = 0;
  const LongOption* found = FindLongOption(name, length, &matches);
  if (found == nullptr) {
    *result = Problem(matches == 0 ? OptionProblem::kUnknownOption : OptionProblem::kAmbiguousOption, word);
    return true;
  }
  if (equals != nullptr) {
    *result = Problem(OptionProblem::kTakesNoArgument, word);
    return true;
  }
  return Apply(found->option, options);
}

// Reads one word of short options ("-uh"); true when reading stops in it.
bool ReadShortOptions(const char* word, PagerOptions* options, OptionResult* result) {
  for (const char* letter = word + 1; *letter; ++letter) {
    Option option;
    if (*letter == 'h') {
      option = Option::kHelp;
    } else if (*letter == 'u') {
      option = Option::kUnix;
    } else {
      *result = Problem(OptionProblem::kUnknownOption, word);
      result->shortOption[0] = '-';
      result->shortOption[1] = *letter;
      return true;
    }
    if (Apply(option, options)) return true;
  }
  return false;
}

}  // namespace

OptionResult ReadOptions(char* const* words, int count, bool fromVariable, PagerOptions* options) {
  OptionResult result;
  const char* extra = nullptr;
  bool optionsEnded = false;
  for (int i = 0; i < count; ++i) {
    const char* word = words[i];
    bool isOption = !optionsEnded && word[0] == '-' && word[1] != 0;
    bool isEndOfOptions = isOption && word[1] == '-' && word[2] == 0;
    if (fromVariable && (!isOption || isEndOfOptions)) return Problem(OptionProblem::kOperandInVariable, word);
    if (isEndOfOptions) {
      optionsEnded = true;
    } else if (!isOption) {
      if (options->file == nullptr) options->file = word;
      else if (extra == nullptr) extra = word;
    } else if (word[1] == '-' ? ReadLongOption(word, options, &result) : ReadShortOptions(word, options, &result)) {
      return result;
    }
  }
  if (extra != nullptr) result = Problem(OptionProblem::kExtraOperand, extra);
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
