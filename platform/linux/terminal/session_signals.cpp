// SPDX-License-Identifier: MIT
// The terminal session's signals (see session_state.h).
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/linux/process/end.h"
#include "platform/linux/process/signals.h"
#include "platform/linux/process/write_all.h"
#include "platform/linux/terminal/session.h"
#include "platform/linux/terminal/session_state.h"

// Every signal whose default action ends the program gives the terminal back first
// and then ends the program by that same signal, its default action raised again, so
// that the shell sees what ended it and a fault dumps core as it would. A signal that
// the program was started with ignored stays ignored, as a program that inherits an
// ignored signal leaves it (nohup, a shell's trap '', SIGINT and SIGQUIT of a
// background job). Not among them: SIGPIPE, which process/start.cpp ignores so that a write
// to a reader that has gone away fails rather than ends the program (see
// EndIfReaderGone), and SIGKILL and SIGSTOP, which cannot be caught.

namespace lnx {
namespace {

// The ending signals and the fault signals are signals.h's. A fault cannot wait for a
// write under way, so the fault signals act at once, on a stack of their own, since a
// stack overflow leaves no room on the program's. Sent by another process (kill),
// they wait as the ending signals do.
constexpr int kFaultSignalCount = int(sizeof kFaultSignals / sizeof kFaultSignals[0]);

// What each of kFaultSignals did before the session took it: the default action, or
// under a sanitizer its runtime's handler, which a fault then reaches to be reported.
struct sigaction faultActions[kFaultSignalCount];

// The stack that the fault handler runs on: room for the kernel's signal frame, which
// grows with the processor's registers (about 3 KiB with AVX-512, 11 KiB with AMX),
// and for the handler's few calls, with a wide margin.
alignas(16) char faultStack[64 * 1024];

bool IsEnding(int signal) { return signal != 0 && signal != SIGTSTP; }

}  // namespace

void WriteWhole(int fd, const char* bytes, int length) { WriteAll(fd, bytes, size_t(length)); }

// The prepared bytes, then the original modes.
void GiveBackTerminal() {
  if (!tty.entered) return;
  tty.entered = false;
  const LeavingBytes& leaving = tty.leaving[tty.leavingNow];
  WriteWhole(tty.fd, leaving.bytes, leaving.length);
  tcsetattr(tty.fd, TCSADRAIN, &tty.original);
}

namespace {

// Asks for a repaint and wakes the input wait, whichever kind it is: the self-pipe
// ends a wait in epoll, a non-blocking terminal a read of it that is about to begin
// or under way (fcntl is safe in a signal handler).
void Wake() {
  int saved = errno;
  tty.repaint = 1;
  char byte = 0;
  if (write(tty.wake[1], &byte, 1) < 0) {
    // The pipe is full: a wake-up is pending already.
  }
  if (tty.readingKeys && !tty.madeNonBlocking) {
    tty.madeNonBlocking = 1;
    fcntl(tty.fd, F_SETFL, tty.fdFlags | O_NONBLOCK);
  }
  errno = saved;
}

// An ending signal (Ctrl-C, Ctrl-\, SIGTERM, SIGHUP and the others): the end of the
// program, without its own exit steps (as a break ends a DOS program), but with the
// terminal given back. The process then dies of the signal itself.
[[noreturn]] void GiveBackAndEnd(int signal) {
  GiveBackTerminal();
  SayLastWords();
  EndByDefaultAction(signal);
}

void Suspend(int);

// Ctrl-Z: gives the terminal back, stops, and takes it over again when continued; the
// screen is repainted at the next showing.
void Stop() {
  bool wasEntered = tty.entered;
  GiveBackTerminal();
  RaiseByDefault(SIGTSTP);
  // Continued.
  struct sigaction again = {};
  again.sa_handler = Suspend;
  sigaction(SIGTSTP, &again, nullptr);
  if (wasEntered) {
    tcsetattr(tty.fd, TCSADRAIN, &tty.program);
    WriteWhole(tty.fd, tty.reenter, tty.reenterLength);
    if (tty.cursorHidden) WriteWhole(tty.fd, tty.hideCursor, tty.hideCursorLength);
    tty.entered = true;
    Wake();
  }
}

void ActOn(int signal) {
  if (IsEnding(signal)) GiveBackAndEnd(signal);
  Stop();
}

// The handler of the ending signals and of Ctrl-Z: acts at once, or after the write
// under way. An ending signal is not given up for a stop that comes after it.
void OnSignal(int signal) {
  int saved = errno;
  if (tty.writing) {
    if (!IsEnding(tty.deferred)) tty.deferred = signal;
  } else {
    ActOn(signal);
  }
  errno = saved;
}

void Suspend(int signal) { OnSignal(signal); }

// A fault signal. A fault of the program's own gives the terminal back at once and
// puts back the action the signal had before; a fault that the processor made (a bad
// address, instruction or division) then returns, so that the faulting instruction
// runs again and the real fault ends the process, its core showing where it was.
// abort(), a breakpoint and a forbidden system call would not come again: those are
// raised again.
void OnFault(int signal, siginfo_t* info, void*) {
  if (info->si_code <= 0 && info->si_pid != getpid()) {
    OnSignal(signal);  // sent by another process
    return;
  }
  int saved = errno;
  GiveBackTerminal();
  SayLastWords();
  for (int i = 0; i < kFaultSignalCount; ++i) {
    if (kFaultSignals[i] == signal) sigaction(signal, &faultActions[i], nullptr);
  }
  bool comesAgain = info->si_code > 0 && (signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL);
#ifdef BUS_MCEERR_AO
  if (signal == SIGBUS && info->si_code == BUS_MCEERR_AO) comesAgain = false;  // memory failing elsewhere
#endif
  if (comesAgain) {
    errno = saved;
    return;
  }
  RaiseUnblocked(signal);
  _exit(128 + signal);
}

void NoteResize(int) { Wake(); }

// Gives `signal` the action `action`, unless the program was started with the signal
// ignored; the action it had goes to `*previous`. Whether the signal was taken.
bool TakeSignal(int signal, const struct sigaction& action, struct sigaction* previous) {
  struct sigaction found = {};
  if (sigaction(signal, nullptr, &found) != 0 || found.sa_handler == SIG_IGN) return false;
  if (previous != nullptr) *previous = found;
  return sigaction(signal, &action, nullptr) == 0;
}

}  // namespace

void InstallSignalHandlers() {
  // The fault handler's own stack, unless one is set already (a sanitizer's runtime
  // sets its own).
  stack_t current = {};
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
    stack_t own = {};
    own.ss_sp = faultStack;
    own.ss_size = sizeof faultStack;
    sigaltstack(&own, nullptr);
  }
  // While a handler runs, the ending signals and Ctrl-Z wait; the fault signals do
  // not, since a fault cannot wait.
  sigset_t ending;
  sigemptyset(&ending);
  AddEndingSignals(&ending);
  struct sigaction action = {};
  action.sa_mask = ending;
  sigaddset(&action.sa_mask, SIGTSTP);
  action.sa_handler = OnSignal;
  for (int s = 1; s < NSIG; ++s) {
    if (sigismember(&ending, s) == 1) TakeSignal(s, action, nullptr);
  }
  struct sigaction onFault = action;
  onFault.sa_sigaction = OnFault;
  onFault.sa_flags = SA_SIGINFO | SA_ONSTACK;
  for (int i = 0; i < kFaultSignalCount; ++i) {
    faultActions[i] = {};
    faultActions[i].sa_handler = SIG_DFL;
    TakeSignal(kFaultSignals[i], onFault, &faultActions[i]);
  }
  action.sa_handler = Suspend;
  TakeSignal(SIGTSTP, action, nullptr);
  sigemptyset(&action.sa_mask);
  action.sa_handler = NoteResize;
  action.sa_flags = SA_RESTART;
  TakeSignal(SIGWINCH, action, nullptr);
}


void EndWriting() {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  tty.writing = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (tty.deferred) {
    int signal = tty.deferred;
    tty.deferred = 0;
    ActOn(signal);
  }
}

bool SignalKey(u8 byte) {
  int signal = 0;
  const cc_t* cc = tty.program.c_cc;
  if (byte == _POSIX_VDISABLE) return false;
  if (byte == cc[VINTR]) signal = SIGINT;
  else if (byte == cc[VQUIT]) signal = SIGQUIT;
  else if (byte == cc[VSUSP]) signal = SIGTSTP;
  if (signal == 0) return false;
  pid_t group = tcgetpgrp(tty.fd);
  if (group <= 0 || kill(-group, signal) != 0) raise(signal);
  return true;
}

}  // namespace lnx
