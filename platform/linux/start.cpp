// SPDX-License-Identifier: MIT
// Linux start-up: keeps the command line for CommandTail and hands over to the
// program's logic. Also the end of the program, which runs the registered end steps.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dos_services.h"
#include "platform/linux/process.h"
#include "platform/linux/quote.h"
#include "platform/program.h"

namespace lnx {
namespace {

int argumentCount = 0;
char** arguments = nullptr;
void (*startSteps[8])() = {};
int startStepCount = 0;
void (*endSteps[8])() = {};
int endStepCount = 0;
bool endStepsRun = false;
int (*lastWords)() = nullptr;
volatile std::sig_atomic_t lastWordsSaid = 0;

}  // namespace

int ArgumentCount() { return argumentCount; }
char** Arguments() { return arguments; }

void AtStart(void (*step)()) {
  if (startStepCount < 8) startSteps[startStepCount++] = step;
}

// Weak, so that a program with a command line of its own replaces it.
[[gnu::weak]] void ReadCommandLine(int, char**) {}

const char* ProgramName() {
  static char* name = nullptr;
  if (name == nullptr) {
    const char* path = argumentCount > 0 && arguments[0][0] ? arguments[0] : "program";
    const char* slash = std::strrchr(path, '/');
    if (slash && slash[1]) path = slash + 1;
    std::size_t length = std::strlen(path);
    std::size_t room = Quote(path, length, QuoteStyle::kWhenNeeded, nullptr, 0) + 1;
    name = static_cast<char*>(std::malloc(room));
    if (name == nullptr) return "program";
    Quote(path, length, QuoteStyle::kWhenNeeded, name, room);
  }
  return name;
}

void Say(std::initializer_list<const char*> parts) {
  char small[512];
  std::size_t length = std::strlen(ProgramName()) + 3;
  for (const char* part : parts) length += std::strlen(part);
  char* line = length <= sizeof small ? small : static_cast<char*>(std::malloc(length));
  if (line == nullptr) return;
  char* end = line;
  auto add = [&end](const char* text) {
    std::size_t n = std::strlen(text);
    std::memcpy(end, text, n);
    end += n;
  };
  add(ProgramName());
  add(": ");
  for (const char* part : parts) add(part);
  *end++ = '\n';
  for (const char* p = line; p < end;) {
    ssize_t n = write(STDERR_FILENO, p, std::size_t(end - p));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
  }
  if (line != small) std::free(line);
}

void AtEnd(void (*step)()) {
  if (endStepCount < 8) endSteps[endStepCount++] = step;
}

void RunEndSteps() {
  if (endStepsRun) return;
  endStepsRun = true;
  for (int i = endStepCount - 1; i >= 0; --i) endSteps[i]();
}

void AtLastWords(int (*step)()) { lastWords = step; }

int SayLastWords() {
  if (lastWordsSaid || lastWords == nullptr) return 0;
  lastWordsSaid = 1;
  return lastWords();
}

void Fail(const char* message) {
  RunEndSteps();
  std::fflush(nullptr);
  Say({message});
  _exit(1);
}

}  // namespace lnx

void EndProgram(u8 code) {
  lnx::RunEndSteps();
  std::fflush(nullptr);
  int status = lnx::SayLastWords();
  _exit(code == 0 ? status : code);
}

// Standard input, output and error are always open when the program starts: a
// descriptor the caller closed gets /dev/null, so that no file the program opens
// later (the terminal, the text) takes its number and receives its messages.
// A reader of standard output that has gone away makes the write fail, not the
// program die of SIGPIPE: the exit code stays the documented one.
int main(int argc, char** argv) {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1) {
      int null = open("/dev/null", O_RDWR);
      if (null >= 0 && null != fd) close(null);  // only a free lower number is filled
    }
  }
  std::signal(SIGPIPE, SIG_IGN);
  lnx::argumentCount = argc;
  lnx::arguments = argv;
  lnx::ReadCommandLine(argc, argv);
  for (int i = 0; i < lnx::startStepCount; ++i) lnx::startSteps[i]();
  ProgramMain();
}
