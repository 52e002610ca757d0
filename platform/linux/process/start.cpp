// SPDX-License-Identifier: MIT
// The start of every Linux program (StartProcess: the standard descriptors, SIGPIPE,
// the arguments), its name and its messages.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/linux/process/end.h"
#include "platform/linux/process/messages.h"
#include "platform/linux/process/process.h"
#include "platform/linux/process/quote.h"
#include "platform/linux/process/signals.h"
#include "platform/linux/process/write_all.h"

namespace lnx {
namespace {

int argumentCount = 0;
char** arguments = nullptr;
bool pipeSignalEnds = false;  // SIGPIPE had its default action when the program started
unsigned closedStreams = 0;   // bit n: descriptor n was closed when the program started

}  // namespace

int ArgumentCount() { return argumentCount; }
char** Arguments() { return arguments; }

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

// The line is put together in a buffer and written in one write; a longer line goes
// out in pieces of the buffer's size, so that every line is written whole.
void Say(std::initializer_list<const char*> parts) {
  char line[512];
  std::size_t used = 0;
  auto add = [&line, &used](const char* text) {
    for (std::size_t left = std::strlen(text); left > 0;) {
      if (used == sizeof line) {
        WriteAll(STDERR_FILENO, line, used);
        used = 0;
      }
      std::size_t n = left < sizeof line - used ? left : sizeof line - used;
      std::memcpy(line + used, text, n);
      used += n;
      text += n;
      left -= n;
    }
  };
  add(ProgramName());
  add(": ");
  for (const char* part : parts) add(part);
  add("\n");
  WriteAll(STDERR_FILENO, line, used);
}

const char* Thousands(unsigned long long count, char (&text)[32]) {
  char digits[24];
  int n = std::snprintf(digits, sizeof digits, "%llu", count);
  int at = 0;
  for (int i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) text[at++] = ',';
    text[at++] = digits[i];
  }
  text[at] = 0;
  return text;
}

bool WasClosed(int fd) { return fd >= 0 && fd <= 2 && (closedStreams & (1u << fd)) != 0; }

// SIGPIPE's action when the program started decides (see StartProcess).
void EndIfReaderGone(int error) {
  if (error != EPIPE || !pipeSignalEnds) return;
  RunEndSteps();
  EndByDefaultAction(SIGPIPE);
}

}  // namespace lnx

// Standard input, output and error are always open when the program starts: a
// descriptor the caller closed gets /dev/null, so that no file the program opens
// later (the terminal, the text, a sound server's socket) takes its number and
// receives its messages. Where there is no /dev/null (a bare build root), a
// descriptor of the root directory, which can neither be read nor written, holds the
// place, failing as a closed one would. Which were closed is noted (WasClosed): a
// stream the program needs and finds closed is an error, not an empty stream.
// A reader of standard output that has gone away makes the write fail, not the
// program die of SIGPIPE: the exit code stays the documented one, and where the
// program is to end as a filter does, it raises the signal itself after its end
// steps (EndIfReaderGone). Whether SIGPIPE had its default action is noted for that.
void lnx::StartProcess(int argc, char** argv) {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    lnx::closedStreams |= 1u << fd;
    // The lower numbers are open by now, so open gives this one.
    int opened = open("/dev/null", O_RDWR);
    if (opened < 0) opened = open("/", O_PATH);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
  struct sigaction ignore = {}, started = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &started);
  sigset_t blocked;
  sigprocmask(SIG_BLOCK, nullptr, &blocked);
  lnx::pipeSignalEnds = started.sa_handler == SIG_DFL && !sigismember(&blocked, SIGPIPE);
  lnx::argumentCount = argc;
  lnx::arguments = argv;
}
