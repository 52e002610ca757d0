// SPDX-License-Identifier: MIT
// The end of every Linux program: the steps that must run at each end (the terminal
// given back, the sound drained), the last words of the run, and the end of a filter
// whose reader has gone away.
#pragma once

namespace lnx {

// Registers a step that EndProgram runs before the process exits; steps run in the
// reverse order of registration. At most eight.
void AtEnd(void (*step)());

// Runs the registered steps once (later calls do nothing). For exit paths that do
// not go through EndProgram, such as a signal.
void RunEndSteps();

// The last words of the run: `step` runs after the end steps, once the terminal is
// given back, at every end of the program (EndProgram, an ending signal, the
// terminal's hang-up). It writes what is to be said of the whole run on standard
// error (a text that could not be read whole) and returns the exit status that an
// end with status 0 takes instead, 0 to leave it. It must be safe in a signal
// handler. One at most.
void AtLastWords(int (*step)());

// Runs the last words, once (later calls give 0); what their step returned.
int SayLastWords();

// For a write that failed with `error`: when that is EPIPE (the reader of a pipe has
// gone away) and the program was started with SIGPIPE's default action, ends the
// program after the end steps by SIGPIPE itself, quietly, as cat and other filters
// end (exit status 141 in the shell). Otherwise returns, and the caller says what
// failed: started with SIGPIPE ignored or blocked, cat reports the failed write too.
// In start.cpp, beside the note of SIGPIPE's action that decides it.
void EndIfReaderGone(int error);

}  // namespace lnx
