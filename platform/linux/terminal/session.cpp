// SPDX-License-Identifier: MIT
// The terminal session (see session.h). At every end, by EndProgram or by a signal,
// the terminal is given back exactly as it was found.
#include "platform/linux/terminal/session.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/linux/process/end.h"
#include "platform/linux/process/messages.h"
#include "platform/linux/process/quote.h"
#include "platform/linux/process/signals.h"
#include "platform/linux/process/write_all.h"
#include "platform/linux/terminal/session_state.h"

namespace lnx {

Terminal tty = {};

namespace {

// The smallest terminal the pager's screen can be shown on: the text rows and one
// row for the status rows (see frame.cpp).
constexpr int kMinimumRows = 24;
constexpr int kMinimumColumns = 40;

// The terminal's size from the device, or from its description when the device
// does not know.
void TerminalSize(int* rows, int* columns) {
  winsize size = {};
  if (ioctl(tty.fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    *rows = size.ws_row;
    *columns = size.ws_col;
  } else {
    *rows = tty.facts.rowCount;
    *columns = tty.facts.columnCount;
  }
}

// The terminal is gone (end of input, an error reading it): the end, as on a hangup.
[[noreturn]] void EndOnHangUp() {
  GiveBackTerminal();
  std::fflush(nullptr);
  SayLastWords();
  _exit(128 + SIGHUP);
}

// The end of the session at EndProgram: the answers still to come are taken, then
// the terminal is given back.
void EndSession() {
  TakeLateAnswers();
  GiveBackTerminal();
}

}  // namespace

long long NowMs() { return MonotonicMicroseconds() / 1000; }


long long MonotonicMicroseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000000LL + now.tv_nsec / 1000;
}

bool KeyboardProtocolOn() { return tty.protocolOn; }


void OpenTerminal() {
  tty.fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty.fd < 0) Fail("no terminal to show the screen on (/dev/tty cannot be opened)");
  tty.fdFlags = fcntl(tty.fd, F_GETFL);
  const char* name = std::getenv("TERM");
  static char message[200];
  if (!ReadTerminalDescription(tty.fd, &tty.facts)) {
    if (name == nullptr || *name == 0) Fail("TERM is not set: the terminal type is unknown");
    std::snprintf(message, sizeof message, "unknown terminal type %s", Quoted(name, QuoteStyle::kAlways));
    Fail(message);
  }
  if (!tty.facts.placesCursor) {
    std::snprintf(message, sizeof message, "the terminal type %s cannot place the cursor",
                  Quoted(name, QuoteStyle::kAlways));
    Fail(message);
  }
  TerminalSize(&tty.rows, &tty.columns);
  if (tty.rows < kMinimumRows || tty.columns < kMinimumColumns) {
    std::snprintf(message, sizeof message,
                  "the terminal has %d column%s and %d row%s; the screen needs at least %d columns and %d rows",
                  tty.columns, tty.columns == 1 ? "" : "s", tty.rows, tty.rows == 1 ? "" : "s", kMinimumColumns,
                  kMinimumRows);
    Fail(message);
  }
  if (pipe2(tty.wake, O_NONBLOCK | O_CLOEXEC) != 0) Fail("cannot create a pipe");
  tty.waiter = epoll_create1(EPOLL_CLOEXEC);
  epoll_event terminal = {};
  terminal.events = EPOLLIN;
  terminal.data.fd = tty.fd;
  epoll_event wake = {};
  wake.events = EPOLLIN;
  wake.data.fd = tty.wake[0];
  if (tty.waiter < 0 || epoll_ctl(tty.waiter, EPOLL_CTL_ADD, tty.fd, &terminal) != 0 ||
      epoll_ctl(tty.waiter, EPOLL_CTL_ADD, tty.wake[0], &wake) != 0) {
    Fail("cannot wait for the terminal");
  }
  InstallSignalHandlers();
  AtEnd(EndSession);
}

const TerminalFacts& Facts() { return tty.facts; }

// The key table costs about as much as the rest of the description's reading, and
// the first page needs none of it: it is read when the first key arrives.
const KeyTable& TerminalKeys() {
  if (!tty.keysRead) {
    ReadKeyCapabilities(&tty.keys);
    tty.keysRead = true;
  }
  return tty.keys;
}
int TerminalRows() { return tty.rows; }
int TerminalColumns() { return tty.columns; }

void TakeOverTerminal(const char** asking, int* askingLength, const char** modes, int* length) {
  tcgetattr(tty.fd, &tty.original);
  termios program = tty.original;
  program.c_iflag &= ~tcflag_t(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP);
  program.c_oflag &= ~tcflag_t(ONLCR);
  program.c_lflag &= ~tcflag_t(ICANON | ECHO | IEXTEN);
  program.c_lflag |= ISIG | NOFLSH;
  program.c_cc[VMIN] = 1;
  program.c_cc[VTIME] = 0;
  tty.writing = 1;  // a signal now waits until the modes are noted
  std::atomic_signal_fence(std::memory_order_seq_cst);
  tcsetattr(tty.fd, TCSANOW, &program);
  tty.program = program;
  PrepareQuestions();
  questions.asked = true;
  questions.askedAtMs = NowMs();
  PrepareLeavingBytes();
  tty.cursorHidden = true;
  tty.entered = true;
  EndWriting();
  *asking = questions.bytes;
  *askingLength = questions.length;
  *modes = tty.modesOn;
  *length = tty.modesOnLength;
}

bool TerminalTakenOver() { return tty.entered; }

void TerminalModes(const char** modes, int* length) {
  *modes = tty.modesOn;
  *length = tty.modesOnLength;
}

bool TakeRepaintRequest() {
  if (!tty.repaint) return false;
  char drain[64];
  while (read(tty.wake[0], drain, sizeof drain) > 0) {
  }
  tty.repaint = 0;
  winsize size = {};
  if (ioctl(tty.fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    tty.rows = size.ws_row;
    tty.columns = size.ws_col;
  }
  RebuildLeavingBytes();
  return true;
}

void WriteToTerminal(const char* bytes, int length) {
  tty.writing = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  WriteWhole(tty.fd, bytes, length);
  EndWriting();
}

void NoteCursorHidden(bool hidden) { tty.cursorHidden = hidden; }

namespace {

// The wait with no end, once the terminal is taken over: a blocking read of the
// terminal, one system call a key instead of a wait and then a read. A repaint asked
// for while it waits ends it (see Wake): before the read begins, the read finds the
// terminal non-blocking; while it waits, the signal interrupts it (SIGWINCH restarts
// it, non-blocking by then).
int ReadKeysWaiting(u8* buffer, int room) {
  for (;;) {
    tty.readingKeys = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    ssize_t n = tty.repaint ? 0 : read(tty.fd, buffer, size_t(room));
    int error = errno;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    tty.readingKeys = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (tty.madeNonBlocking) {
      fcntl(tty.fd, F_SETFL, tty.fdFlags);
      tty.madeNonBlocking = 0;
    }
    if (n > 0) return int(n);
    if (tty.repaint) return kRepaintWanted;
    if (n < 0 && (error == EINTR || error == EAGAIN)) continue;
    EndOnHangUp();
  }
}

}  // namespace

int ReadTerminalBytes(u8* buffer, int room, int timeoutMs) {
  if (timeoutMs < 0 && tty.entered) return ReadKeysWaiting(buffer, room);
  long long deadline = timeoutMs < 0 ? 0 : NowMs() + timeoutMs;
  for (;;) {
    int wait = -1;
    if (timeoutMs >= 0) {
      long long left = deadline - NowMs();
      wait = left > 0 ? int(left) : 0;
    }
    epoll_event events[2];
    int ready = epoll_wait(tty.waiter, events, 2, wait);
    if (ready < 0) {
      if (errno == EINTR) continue;
      EndOnHangUp();
    }
    if (ready == 0) return 0;
    bool input = false;
    for (int i = 0; i < ready; ++i) {
      if (events[i].data.fd == tty.fd) {
        input = (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) != 0;
      } else if (tty.entered) {
        return kRepaintWanted;
      } else {
        char drain[64];
        while (read(tty.wake[0], drain, sizeof drain) > 0) {
        }
      }
    }
    if (input) {
      ssize_t n = read(tty.fd, buffer, size_t(room));
      if (n > 0) return int(n);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      EndOnHangUp();
    }
  }
}

}  // namespace lnx
