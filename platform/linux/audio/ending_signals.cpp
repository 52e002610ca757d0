// SPDX-License-Identifier: MIT
// The handler of the signals that end the player (see ending_signals.h).
#include "platform/linux/audio/ending_signals.h"

#include <signal.h>

#include <csignal>

#include "platform/linux/process/signals.h"

namespace audio {
namespace {

void (*volatile steps[4])() = {};
volatile std::sig_atomic_t stepCount = 0;

// Takes the steps, then ends the program by the signal's default action. The
// handler is reset on entry (SA_RESETHAND) and the signal is not blocked in it
// (SA_NODEFER), so the signal raised again ends the program at once.
void UndoAndEnd(int signal) {
  for (std::sig_atomic_t i = 0; i < stepCount; ++i) steps[i]();
  lnx::EndByDefaultAction(signal);
}

void CatchIfDefault(int signal, const struct sigaction& action) {
  struct sigaction old = {};
  if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_DFL && !(old.sa_flags & SA_SIGINFO))
    sigaction(signal, &action, nullptr);
}

// Every signal whose default action ends the program: those from outside and the
// real-time ones (signals.h), the faults, and SIGPIPE where it is not ignored.
void CatchEndingSignals() {
  struct sigaction action = {};
  action.sa_handler = UndoAndEnd;
  action.sa_flags = SA_RESETHAND | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  sigset_t ending;
  sigemptyset(&ending);
  lnx::AddEndingSignals(&ending);
  for (int signal : lnx::kFaultSignals) sigaddset(&ending, signal);
  sigaddset(&ending, SIGPIPE);
  for (int signal = 1; signal < NSIG; ++signal) {
    if (sigismember(&ending, signal) == 1) CatchIfDefault(signal, action);
  }
}

}  // namespace

void OnEndingSignals(void (*step)()) {
  if (stepCount == sizeof steps / sizeof steps[0]) return;
  steps[stepCount] = step;
  stepCount = stepCount + 1;
  if (stepCount == 1) CatchEndingSignals();
}

}  // namespace audio
