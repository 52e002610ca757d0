// SPDX-License-Identifier: MIT
// Starting, waiting for and running the programs of the C++ tests.
#include "process.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

// Starts programs with fork and execve and collects their end with wait4. Both ways of starting
// build a Child before the fork; the forked process ties its life to its parent, takes a terminal
// or a group where asked, and goes through Become, which does not return. The pid handed back is
// to be reaped once, by Wait or by a HasEnded that says true. The Run functions do both steps with
// a limit of 60 seconds and take the outputs from files in a temporary folder.
extern char** environ;

namespace pbtest {

// `drop` filters only the inherited entries, so a name in both lists ends up set: {"A=1"} with
// drop {"A"} still gives A=1.
std::vector<std::string> Environment(const std::vector<std::string>& set, const std::vector<std::string>& drop) {
  auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e, name = nameOf(entry);
    bool replaced = false;
    for (const std::string& s : set) replaced = replaced || nameOf(s) == name;
    for (const std::string& d : drop) replaced = replaced || d == name;
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), set.begin(), set.end());
  return env;
}

namespace {

// Everything the child needs, made before the fork: the test process may have
// threads, so that the child makes only async-signal-safe calls.
struct Child {
  // These and `paths` point into the caller's argv and Launch, which must stay alive and unchanged
  // until the fork. Both lists end in a null pointer, as execve requires.
  std::vector<char*> args, envp;
  const char* paths[3];   // the streams' files
  int given[3];           // or the caller's descriptors
  bool onTerminal[3];     // or the controlling terminal
  const Launch* how;
};

Child Prepare(const std::vector<std::string>& argv, const Launch& how) {
  Child c;
  for (const std::string& a : argv) c.args.push_back(const_cast<char*>(a.c_str()));
  c.args.push_back(nullptr);
  for (const std::string& e : how.env) c.envp.push_back(const_cast<char*>(e.c_str()));
  c.envp.push_back(nullptr);
  const std::string* paths[3] = {&how.in, &how.out, &how.err};
  const int given[3] = {how.inFd, how.outFd, how.errFd};
  for (int i = 0; i < 3; ++i) {
    c.paths[i] = paths[i]->empty() ? "/dev/null" : paths[i]->c_str();
    c.given[i] = given[i];
    // A descriptor of the caller's wins over the path. The check for an empty terminal matters:
    // without it a stream left at "" would equal it and count as the terminal instead of
    // /dev/null.
    c.onTerminal[i] = given[i] < 0 && !how.terminal.empty() && *paths[i] == how.terminal;
  }
  c.how = &how;
  return c;
}

// In the child: `fd` moved to 3 or above and closed on exec, so that putting the
// streams in place cannot overwrite it, or -1.
int AboveStreams(int fd) {
  // open returns the lowest free number, so a low one turns up when the test process has a
  // standard stream closed. Left at 1, say, it would be overwritten once stream 1 is put in place.
  if (fd < 0 || fd > 2) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  close(fd);
  return moved;
}

// In the child: dies with the test process; false when that has died already.
bool TiedToParent(pid_t parent) {
  // The signal is armed before the parent is checked. A parent that died earlier sends nothing,
  // but then getppid no longer gives its pid.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  return getppid() == parent;
}

// In the child: a session of its own with the terminal at `path` as its controlling
// terminal; the terminal's descriptor, or the child ends.
int TakeTerminal(const char* path) {
  // TIOCSCTTY needs a session leader without a controlling terminal, so setsid comes first. It
  // works here because a freshly forked child leads no process group.
  setsid();
  int terminal = AboveStreams(open(path, O_RDWR | O_CLOEXEC));
  if (terminal < 0 || ioctl(terminal, TIOCSCTTY, 0) != 0) _exit(127);
  return terminal;
}

// In the child: the streams, signals, limits and user of `c`, then the program.
// `terminal` is the controlling terminal's descriptor, or -1.
[[noreturn]] void Become(const Child& c, int terminal) {
  const Launch& how = *c.how;
  int fds[3];
  // All three sources are brought to 3 or above before the first dup2. With outFd = 2 and errFd =
  // 1, for example, both are copied up first and then change places without one overwriting the
  // other.
  for (int i = 0; i < 3; ++i) {
    if (c.onTerminal[i])
      fds[i] = terminal;
    else if (c.given[i] >= 0)
      fds[i] = fcntl(c.given[i], F_DUPFD_CLOEXEC, 3);
    else
      fds[i] = AboveStreams(open(c.paths[i], i == 0 ? O_RDONLY | O_CLOEXEC : O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    // _exit, unlike exit, does not run the exit handlers or flush the stdio buffers copied from
    // the test process.
    if (fds[i] < 0) _exit(127);
  }
  // The copies at 0 to 2 stay open across exec; the descriptors above close.
  for (int i = 0; i < 3; ++i)
    if (dup2(fds[i], i) < 0) _exit(127);
  // Has to follow the dup2 calls, which would open these numbers again.
  for (int fd : how.closed) close(fd);
  if (how.defaultSignals) {
    struct sigaction fallen = {};
    fallen.sa_handler = SIG_DFL;
    // The call fails for SIGKILL and SIGSTOP, whose action cannot be changed, so its result is not
    // looked at. The loop is needed because ignored signals stay ignored across execve.
    for (int s = 1; s < NSIG; ++s) sigaction(s, &fallen, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
  }
  // Follows the reset above, which would otherwise undo it.
  for (int s : how.ignored) signal(s, SIG_IGN);
  if (how.noCore) {
    rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
  }
  if (how.fileSizeLimit) {
    rlimit size = {*how.fileSizeLimit, *how.fileSizeLimit};
    setrlimit(RLIMIT_FSIZE, &size);
  }
  // Set after the streams are opened: it applies to files the program makes, while the output
  // files above are created under the test process's umask.
  if (how.umask >= 0) umask(mode_t(how.umask));
  // Groups and gid go first, because after setuid the process no longer has the right to change
  // them.
  if (how.user != uid_t(-1) && (setgroups(0, nullptr) != 0 || setgid(how.user) != 0 || setuid(how.user) != 0))
    _exit(126);
  // Returns only on failure. The path is used as given, without a search through PATH.
  execve(c.args[0], c.args.data(), c.envp.data());
  _exit(127);
}

// An exit with 3 gives exitCode 3 and signal 0; a death by SIGTERM gives exitCode -1 and signal
// 15.
void Note(int status, const struct rusage& usage, Finished* finished) {
  finished->exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  finished->signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  finished->cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

pid_t Start(const std::vector<std::string>& argv, const Launch& how) {
  const Child c = Prepare(argv, how);
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (!TiedToParent(parent)) _exit(127);
    int terminal = -1;
    // A new session brings a new group with it, so ownGroup counts only when no terminal is named.
    if (!how.terminal.empty())
      terminal = TakeTerminal(how.terminal.c_str());
    else if (how.ownGroup)
      setpgid(0, 0);
    Become(c, terminal);
  }
  return pid;
}

pid_t Start(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& out,
            const std::string& err, const std::string& in) {
  Launch how;
  how.env = env;
  how.in = in;
  how.out = out;
  how.err = err;
  return Start(argv, how);
}

// Two pipes order the steps: `go` holds the program back until its group owns the terminal, and
// `report` brings the program's pid to the caller, which is not its parent.
Job StartForegroundJob(const std::vector<std::string>& argv, const Launch& how) {
  if (how.terminal.empty()) throw std::runtime_error("a job in the foreground needs a terminal");
  const Child c = Prepare(argv, how);
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  pid_t parent = getpid();
  Job job;
  job.shell = fork();
  if (job.shell < 0) throw std::runtime_error("fork failed");
  if (job.shell == 0) {
    if (!TiedToParent(parent)) _exit(127);
    int terminal = TakeTerminal(how.terminal.c_str());
    int go[2];
    if (pipe2(go, O_CLOEXEC) != 0) _exit(127);
    pid_t shell = getpid();
    pid_t program = fork();
    if (program < 0) _exit(127);
    if (program == 0) {
      // The death signal is not inherited through fork, so the program arms its own, tied to the
      // shell. When the test process dies, the shell is killed, and with it the program.
      if (!TiedToParent(shell)) _exit(127);
      setpgid(0, 0);
      char byte;
      if (read(go[0], &byte, 1) != 1) _exit(127);  // the group is the foreground now
      Become(c, terminal);
    }
    // Done by both shell and program, since either may run first and tcsetpgrp needs the group to
    // exist.
    setpgid(program, program);
    if (tcsetpgrp(terminal, program) != 0) _exit(126);
    if (write(go[1], "g", 1) != 1 || write(report[1], &program, sizeof program) != ssize_t(sizeof program)) _exit(127);
    int status = 0;
    // Without WUNTRACED this does not return when the program is merely stopped, so the status is
    // either an exit or a death by a signal.
    if (waitpid(program, &status, 0) != program) _exit(127);
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  }
  // With this copy of the write end open, the read below would wait forever if the shell ended
  // without reporting. Closed, the read gives 0 and job.program stays -1.
  close(report[1]);
  pid_t program = -1;
  if (read(report[0], &program, sizeof program) == ssize_t(sizeof program)) job.program = program;
  close(report[0]);
  return job;
}

// True also reaps the process, so a further call for the same pid gives false. On false `finished`
// is left as it was.
bool HasEnded(pid_t pid, Finished* finished) {
  int status = 0;
  struct rusage usage = {};
  if (wait4(pid, &status, WNOHANG, &usage) != pid) return false;
  Note(status, usage, finished);
  return true;
}

Finished Wait(pid_t pid, double timeoutSeconds) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point start = Clock::now();
  Finished finished;
  for (;;) {
    int status = 0;
    struct rusage usage = {};
    pid_t done = wait4(pid, &status, WNOHANG, &usage);
    double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    if (done == pid) {
      Note(status, usage, &finished);
      finished.wallSeconds = elapsed;
      return finished;
    }
    // The pid is no child of this process or was reaped before; the result keeps its defaults,
    // exitCode -1 and signal 0.
    if (done < 0) return finished;
    if (elapsed > timeoutSeconds) {
      // A program that ends between the last poll and this kill still reports its own exit code,
      // because the signal has no effect on it then.
      kill(pid, SIGKILL);
      if (wait4(pid, &status, 0, &usage) == pid) Note(status, usage, &finished);
      finished.wallSeconds = elapsed;
      return finished;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void Stop(pid_t pid, int signal) {
  // kill takes 0 as the caller's own group and -1 as every process it may signal, and -1 is what a
  // Job holds when nothing was started.
  if (pid <= 0) return;
  kill(pid, signal);
  Wait(pid, 5.0);
}

int RunProgram(const std::vector<std::string>& argv, std::string* out, const std::vector<std::string>& env) {
  TempDir dir;
  // A program ended by a signal, or killed at the limit, gives -1. Its standard error goes into a
  // file that is removed unread.
  Finished finished = Wait(Start(argv, env, dir / "out", dir / "err"), 60.0);
  if (out) *out = ReadText(dir / "out");
  return finished.exitCode;
}

int RunWithDefaultSignals(const std::vector<std::string>& argv, std::string* out) {
  TempDir dir;
  Launch how;
  how.out = dir / "out";
  how.err = dir / "err";
  how.defaultSignals = true;
  Finished finished = Wait(Start(argv, how), 60.0);
  if (out) *out = ReadText(dir / "out");
  return finished.exitCode;
}

Ran RunWithInput(const std::vector<std::string>& argv, const std::string& input, const std::vector<std::string>& env) {
  TempDir dir;
  Ran ran;
  // The input and outputs are files rather than pipes, so neither side can block on a full pipe,
  // however much is written.
  ran.exitCode = Wait(Start(argv, env, dir / "out", dir / "err", dir.Write("in", input)), 60.0).exitCode;
  ran.out = ReadText(dir / "out");
  ran.err = ReadText(dir / "err");
  return ran;
}

std::string PseudoTerminalsMissing() {
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master >= 0) {
    close(master);
    return "";
  }
  // Kept at once, since building the message may change errno.
  int error = errno;
  if (error == EMFILE || error == ENFILE) return "";
  return std::string("no pseudo-terminals here (posix_openpt: ") + std::strerror(error) + ")";
}

}  // namespace pbtest
