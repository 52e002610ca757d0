// SPDX-License-Identifier: MIT
// The backend's signals (see signals.h).
#include "platform/linux/process/signals.h"

#include <unistd.h>

namespace lnx {

// Only adds to `set`, which the caller must have initialised.
void AddEndingSignals(sigset_t* set) {
  for (int s : kEndingSignals) sigaddset(set, s);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) sigaddset(set, s);
}

void RaiseUnblocked(int signal) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  // While blocked, the raised signal would only stay pending.
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
}

void RaiseByDefault(int signal) {
  struct sigaction fallen = {};
  fallen.sa_handler = SIG_DFL;
  sigemptyset(&fallen.sa_mask);
  sigaction(signal, &fallen, nullptr);
  RaiseUnblocked(signal);
}

void EndByDefaultAction(int signal) {
  RaiseByDefault(signal);
  // Reached only if the default action did not end the process; for SIGTERM (15) the status is
  // 143, as shells report it.
  _exit(128 + signal);
}

}  // namespace lnx
