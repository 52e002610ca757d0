// SPDX-License-Identifier: MIT
// The signals that end a program of this backend, and the one way to end by a
// signal's default action, shared by the pager's session, the end of a filter whose
// reader has gone away and the tune player's clean-up. Everything here is safe in a
// signal handler.
#pragma once

#include <signal.h>

namespace lnx {

// The signals whose default action ends the program and that come from outside, at
// any moment: from the terminal (Ctrl-C, Ctrl-\, a hangup), from kill, from the
// system (timers, limits, power). The real-time signals, SIGRTMIN to SIGRTMAX, which
// the C library numbers at run time, are ending signals too (AddEndingSignals).
// SIGPIPE is not among them: the start-up ignores it (see EndIfReaderGone).
constexpr int kEndingSignals[] = {
    SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
};

// The signals of a fault of the program's own: a bad address (a stack overflow among
// them), a bad instruction, an arithmetic fault, abort(), a breakpoint, a forbidden
// system call. Their default action ends the program too, with a core file.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

// Adds kEndingSignals and the real-time signals to `set`.
void AddEndingSignals(sigset_t* set);

// Raises `signal` unblocked for the moment, with the action it has now.
void RaiseUnblocked(int signal);

// Raises `signal` with its default action (end, or stop), unblocked for the moment.
void RaiseByDefault(int signal);

// Ends the program by `signal`'s default action, so that the caller sees what ended
// it (a shell's loop stops at Ctrl-C; the exit status is 128 + the signal). The
// status 128 + the signal is given by _exit for the unlikely case that the signal
// does not end the process. The one way every program of this backend ends by a
// signal, after its own clean-up.
[[noreturn]] void EndByDefaultAction(int signal);

}  // namespace lnx
