// SPDX-License-Identifier: MIT
// Programs run by the C++ tests: started with a chosen environment, standard
// streams, signal dispositions, limits, user and controlling terminal; waited for
// with a time limit; run to their end with their outputs taken; or started as a
// shell starts a job in the foreground of a terminal. Every program started here is
// killed when the test process dies.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "files.h"

namespace pbtest {

// The current environment with `set` entries ("NAME=value") added or replacing,
// and the variables named in `drop` removed.
std::vector<std::string> Environment(const std::vector<std::string>& set, const std::vector<std::string>& drop = {});

// How Start starts a program. Whatever fails before the program runs ends the child
// with exit code 127 (126 when `user` cannot be taken).
struct Launch {
  std::vector<std::string> env = Environment({});
  // The standard streams: files by name ("" for /dev/null), standard input opened
  // for reading, the outputs made afresh ...
  std::string in, out, err;
  // ... or, where not -1, descriptors of the caller's, such as a pipe's end.
  int inFd = -1, outFd = -1, errFd = -1;
  // Standard descriptors (0 to 2) closed when the program starts.
  std::vector<int> closed;
  // Every signal at its default action and none blocked, as a shell started from a
  // terminal hands them on, instead of as the test process has them; then the
  // signals of `ignored` ignored, as a caller may leave them.
  bool defaultSignals = false;
  std::vector<int> ignored;
  // A process group of its own, out of the way of what a terminal sends to the
  // test's group (Ctrl-C). A session of its own (`terminal`) makes one as well.
  bool ownGroup = true;
  // Where not "": a session of its own whose controlling terminal is the terminal
  // at this path (a pseudo-terminal's slave side). A stream named the same path is
  // that terminal, open for reading and writing.
  std::string terminal;
  std::optional<rlim_t> fileSizeLimit;   // RLIMIT_FSIZE in bytes; unset: the test process's
  bool noCore = false;                   // RLIMIT_CORE 0: no core files
  int umask = -1;                        // -1: the test process's
  uid_t user = uid_t(-1);                // another user to run as (uid and gid, no other groups), as root may
};

// Starts `argv` (argv[0] a path) as `how` says.
pid_t Start(const std::vector<std::string>& argv, const Launch& how);

// Starts `argv` with `env`, standard input from the file `in` and the outputs into
// the named files ("" for /dev/null).
pid_t Start(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& out = "",
            const std::string& err = "", const std::string& in = "");

// How a program ended.
struct Finished {
  int exitCode = -1;        // -1 when ended by a signal
  int signal = 0;           // the signal that ended it, or 0
  double wallSeconds = 0;   // from Wait's call to the end
  double cpuSeconds = 0;    // user + system
};

// Whether `pid` has ended, without waiting for it; how it ended into `finished`.
bool HasEnded(pid_t pid, Finished* finished);

// Waits for `pid`; gives up after `timeoutSeconds` and kills it (exit code -1,
// signal SIGKILL).
Finished Wait(pid_t pid, double timeoutSeconds);

// Sends `signal` to `pid` and waits for it, killing it if it does not end in time.
void Stop(pid_t pid, int signal);

// Runs `argv` to its end and returns its exit code, with standard output in `out`.
int RunProgram(const std::vector<std::string>& argv, std::string* out, const std::vector<std::string>& env = Environment({}));

// RunProgram with every signal at its default action (SIGPIPE among them), as a
// shell started from a terminal hands them on, whatever the test process does with
// them (Launch::defaultSignals).
int RunWithDefaultSignals(const std::vector<std::string>& argv, std::string* out);

// Runs `argv` to its end with `input` on standard input; its exit code and outputs.
struct Ran {
  int exitCode = -1;
  std::string out, err;
};
Ran RunWithInput(const std::vector<std::string>& argv, const std::string& input = "",
                 const std::vector<std::string>& env = Environment({}));

// Why no pseudo-terminal can be opened here ("no pseudo-terminals here (posix_openpt:
// No such device)", as in a build root without /dev/pts), or "" when one can. Used-up
// descriptors give "": they are the run's fault, for the caller's own open to report.
std::string PseudoTerminalsMissing();

// A program in the foreground of a terminal and the stand-in for a shell that
// started it and waits for it.
struct Job {
  pid_t shell = -1;
  pid_t program = -1;  // -1 when the shell could not start it
};

// Starts `argv` as a shell with job control starts a job in the foreground of its
// terminal (`how.terminal`, which must be given): the stand-in shell is a session
// leader with that terminal as its controlling terminal; it puts the program into a
// process group of its own, makes that group the terminal's foreground, and waits
// for it. A group whose parent is in the same session is not orphaned, so the
// kernel stops it on SIGTSTP as it stops a shell's job. The shell ends with the
// program's exit code, or 128 + the signal that ended it (126 when it could not
// give it the terminal). The program's streams, signals, limits and user are as
// `how` says.
Job StartForegroundJob(const std::vector<std::string>& argv, const Launch& how);

}  // namespace pbtest
