// SPDX-License-Identifier: MIT
// The pager's command line on Linux: `dospager [OPTION]... [--] [FILE]`, read
// before the program's logic starts, and the DOS command tail made from it.
//
// The logic takes the file's name from a DOS command tail of at most 127 bytes. The
// tail carries the FILE as it was given, cut to 127 bytes when it is longer (or "-"
// for standard input); the whole name is kept here, and the open of the name that
// the logic takes from the tail opens that whole name (dos_services.cpp). So every
// FILE is opened exactly, whatever its length and whatever its first 127 bytes name.
//
// This file also holds CommandTail, which only the pager asks for: so the pager's
// reading of the command line replaces the default of start.cpp wherever the pager
// is linked, and no other program gets it.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/dos_services.h"
#include "platform/linux/pager/options.h"
#include "platform/linux/pager/pager_steps.h"
#include "platform/linux/process/messages.h"
#include "platform/linux/process/process.h"
#include "platform/linux/process/quote.h"
#include "platform/linux/process/version.h"
#include "platform/linux/process/write_all.h"

namespace lnx {
namespace {

char commandTail[128];
u8 commandTailLength = 0;

// Writes the whole text to `fd`; ends the program with exit status 1 and a message
// when it cannot (a full disk, a standard output that the caller closed; a reader
// that has gone away ends it quietly). Standard error is written where it can be,
// as every message is: one closed by the caller takes the text unread.
void Print(int fd, const char* text) {
  if (fd == STDOUT_FILENO && WasClosed(fd)) {
    errno = EBADF;
  } else if (WriteAll(fd, text, std::strlen(text))) {
    return;
  }
  if (errno != EPIPE) Say({"write error: ", std::strerror(errno)});
  _exit(1);
}

void PrintLines(int fd, std::initializer_list<const char*> parts) {
  for (const char* part : parts) Print(fd, part);
}

constexpr char kSynopsis[] = " [OPTION]... [--] [FILE]\n";

void PrintHelp() {
  PrintLines(STDOUT_FILENO, {
      "Usage: ", ProgramName(), kSynopsis,
      "Show FILE full-screen as a DOS text file: code page 437, lines ended by CR.\n"
      "With no FILE, or when FILE is -, show standard input if it is not a terminal.\n"
      "\n"
      "  -u, --unix     a lone LF (not behind a CR) ends a line too, as in Unix text\n"
      "      --no-unix  lines end at CR only (the default; undoes -u of DOSPAGER)\n"
      "  -h, --help     show this help and exit\n"
      "      --version  show the version and exit\n"
      "  --             the end of the options: the next word is the FILE\n"
      "\n"
      "Default options can be set in the environment variable DOSPAGER.\n"
      "Keys: PgDn, PgUp, Down, Up, Right, Left, Home, End; / searches, F10 searches\n"
      "again, Esc quits.\n"
      "Exit status: 0 after Esc, 1 when the file or the terminal cannot be used,\n"
      "2 for a mistake on the command line, 128+N after signal N.\n"});
}

// "try 'NAME --help'", the hint behind a usage error.
const char* TryHelp() {
  static char hint[300];
  if (hint[0] == 0) {
    const char* name = ProgramName();
    if (std::strlen(name) < 200 && std::strpbrk(name, "'$\\") == nullptr) {
      std::strcpy(hint, "try '");
      std::strcat(hint, name);
      std::strcat(hint, " --help'");
    } else {
      std::strcpy(hint, "try --help");
    }
  }
  return hint;
}

// The text would come from the terminal, whose keys the pager reads: the reason
// (the parts), then the usage, exit status 2.
[[noreturn]] void RefuseTerminal(std::initializer_list<const char*> parts) {
  Say(parts);
  PrintLines(STDERR_FILENO, {"Usage: ", ProgramName(), kSynopsis});
  PrintLines(STDERR_FILENO, {"T", TryHelp() + 1, " for more.\n"});
  _exit(2);
}

[[noreturn]] void UsageError(const OptionResult& result, bool fromVariable) {
  const char* word = Quoted(result.Word(), QuoteStyle::kAlways);
  const char* where = fromVariable ? " in DOSPAGER" : "";
  switch (result.problem) {
    case OptionProblem::kUnknownOption: Say({"unknown option ", word, where, "; ", TryHelp()}); break;
    case OptionProblem::kAmbiguousOption: Say({"ambiguous option ", word, where, "; ", TryHelp()}); break;
    case OptionProblem::kTakesNoArgument: Say({"option ", word, " takes no value", where, "; ", TryHelp()}); break;
    case OptionProblem::kExtraOperand: Say({"one FILE at most, but also ", word, "; ", TryHelp()}); break;
    case OptionProblem::kOperandInVariable:
      Say({"DOSPAGER holds options only, not ", word, "; ", TryHelp()});
      break;
    case OptionProblem::kNone: break;
  }
  _exit(2);
}

}  // namespace

void ReadPagerCommandLine(int argc, char** argv) {
  PagerOptions options;

  // DOSPAGER first, so that the command line's options override it.
  const char* variable = std::getenv("DOSPAGER");
  if (variable != nullptr) {
    char* copy = strdup(variable);
    int room = int(std::strlen(variable) / 2 + 1);  // words and the blanks between them
    char** words = static_cast<char**>(std::malloc(sizeof(char*) * std::size_t(room)));
    if (copy != nullptr && words != nullptr) {
      int count = SplitWords(copy, words, room);
      OptionResult result = ReadOptions(words, count, true, &options);
      if (result.problem != OptionProblem::kNone) UsageError(result, true);
    }
  }
  if (!options.help && !options.version) {
    OptionResult result = ReadOptions(argv + (argc > 0 ? 1 : 0), argc > 0 ? argc - 1 : 0, false, &options);
    if (result.problem != OptionProblem::kNone) UsageError(result, false);
  }
  if (options.help) {
    PrintHelp();
    _exit(0);
  }
  if (options.version) {
    PrintLines(STDOUT_FILENO, {"dospager ", kVersion, "\n"});
    _exit(0);
  }
  ReadUnixText(options.unixLineEnds);

  const char* file = options.file;
  if (file == nullptr && isatty(STDIN_FILENO)) RefuseTerminal({"no FILE given, and standard input is a terminal"});
  bool standardInput = file == nullptr || std::strcmp(file, "-") == 0;
  if (standardInput) {
    NameFile(nullptr, "-", 1);
    commandTail[0] = '-';
    commandTailLength = 1;
  } else {
    std::size_t length = std::strlen(file);
    commandTailLength = u8(length < 127 ? length : 127);
    std::memcpy(commandTail, file, commandTailLength);
    NameFile(file, commandTail, commandTailLength);
  }
  // A FILE that is a terminal (/dev/tty, /dev/stdin or - with standard input one, the
  // terminal's own name) is refused as standard input is, before the terminal is
  // taken over.
  if (!CheckNamedFile()) {
    if (standardInput) RefuseTerminal({"FILE -, standard input, is a terminal"});
    RefuseTerminal({"FILE ", Quoted(file), " is a terminal"});
  }
}

}  // namespace lnx

u8 CommandTail(char tail[128]) {
  std::memcpy(tail, lnx::commandTail, lnx::commandTailLength);
  return lnx::commandTailLength;
}
