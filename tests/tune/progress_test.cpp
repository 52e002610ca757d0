// SPDX-License-Identifier: MIT
// bravolt's progress line on a terminal of its own: a pseudo-terminal whose size the
// test sets, bravolt in the foreground on it (SDL's dummy driver plays in real time
// without a sound server), and every byte it writes there fed through a model of a
// terminal's line: the line is erased by every signal that ends the program, and it
// never reaches the last column, where a terminal wraps it. Where no pseudo-terminal
// can be opened (a build root without /dev/pts), each case is skipped and says why.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "support.h"

extern char** environ;

namespace {

using namespace tunetest;
using Clock = std::chrono::steady_clock;

// The rows that a terminal of `columns` columns shows of the bytes written to it,
// for the bytes the progress line uses: printable ASCII and CR.
struct Screen {
  size_t columns;
  std::vector<std::string> rows;
  size_t row = 0, column = 0;
  bool lastColumnReached = false;  // a character went into the last column
  std::string strange;             // bytes other than those

  explicit Screen(size_t width) : columns(width), rows(1, std::string(width, ' ')) {}

  void Feed(const std::string& bytes) {
    for (char c : bytes) {
      if (c == '\r') {
        column = 0;
      } else if (c >= ' ' && c < 0x7F) {
        if (column >= columns - 1) lastColumnReached = true;
        if (column == columns) {  // the line is full: the character goes to a new one
          rows.push_back(std::string(columns, ' '));
          ++row;
          column = 0;
        }
        rows[row][column++] = c;
      } else {
        strange += c;
      }
    }
  }
  bool Blank() const { return rows.size() == 1 && rows[0] == std::string(columns, ' '); }
  std::string Line() const { return rows[row]; }
};

enum class Shows { kWhole, kTimePlayed, kNothing };

struct SignalCase {
  const char* name;
  int signal;  // 0: none, the tune is played to its end
  size_t columns;
  Shows shows;           // what the line holds on a terminal this wide
  const char* played = "0:00";  // the time it shows when the signal is sent
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

// Eight quarter notes at tempo 120: 4,096 time units, 4.17 s: "0:01 / 0:04".
const char kTune[] = "T120 L4 CDEFGAB>C";

const SignalCase kSignalCases[] = {
    {"Interrupt", SIGINT, 80, Shows::kWhole},
    {"Terminate", SIGTERM, 80, Shows::kWhole},
    {"HangUp", SIGHUP, 80, Shows::kWhole},
    {"Quit", SIGQUIT, 80, Shows::kWhole},
    {"User1", SIGUSR1, 80, Shows::kWhole},
    {"User1AfterRedrawing", SIGUSR1, 80, Shows::kWhole, "0:01"},
    {"User2", SIGUSR2, 80, Shows::kWhole},
    {"Alarm", SIGALRM, 80, Shows::kWhole},
    {"CpuTimeUsedUp", SIGXCPU, 80, Shows::kWhole},
    {"Profiling", SIGPROF, 80, Shows::kWhole},
    {"FirstRealTime", 34, 80, Shows::kWhole},  // SIGRTMIN as the C library gives it to programs
    {"LastRealTime", 64, 80, Shows::kWhole},
    // "0:01 / 0:04" is 11 characters: it needs 12 columns, the last one left free.
    {"TwelveColumns", SIGUSR1, 12, Shows::kWhole},
    {"ElevenColumns", SIGUSR1, 11, Shows::kTimePlayed},
    {"EightColumns", SIGTERM, 8, Shows::kTimePlayed},
    {"EightColumnsAfterRedrawing", SIGTERM, 8, Shows::kTimePlayed, "0:01"},
    {"FiveColumns", SIGINT, 5, Shows::kTimePlayed},
    {"FourColumns", SIGINT, 4, Shows::kNothing},
    {"PlayedToTheEndOnEightColumns", 0, 8, Shows::kTimePlayed, "0:03"},
};

class ProgressLine : public ::testing::TestWithParam<SignalCase> {};

bool ShowsAsExpected(const std::string& line, const SignalCase& c) {
  std::string played = c.played;
  switch (c.shows) {
    case Shows::kWhole: return line.starts_with(played + " / 0:04 ");
    case Shows::kTimePlayed: return line.starts_with(played + " ") && line.find('/') == std::string::npos;
    case Shows::kNothing: return false;
  }
  return false;
}

TEST_P(ProgressLine, ErasedBySignalNeverWrapped) {
  const SignalCase& c = GetParam();
  ASSERT_GE(SIGRTMAX, 64);
  ASSERT_EQ(SIGRTMIN, 34);
  if (std::string missing = PseudoTerminalsMissing(); !missing.empty()) GTEST_SKIP() << missing;
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0) << "posix_openpt: " << std::strerror(errno);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  char slaveName[128];
  ASSERT_EQ(ptsname_r(master, slaveName, sizeof slaveName), 0);
  winsize size = {};
  size.ws_row = 24;
  size.ws_col = (unsigned short)c.columns;
  ASSERT_EQ(ioctl(master, TIOCSWINSZ, &size), 0);

  std::vector<std::string> env = Environment({"SDL_AUDIODRIVER=dummy"});
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = BRAVOLT_PATH, tune = kTune;
  char* argv[] = {program.data(), tune.data(), nullptr};

  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // A session of its own with the pseudo-terminal as its controlling terminal, on
    // which it is the foreground; every signal at its default action; no core files.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    setsid();
    int slave = open(slaveName, O_RDWR);
    if (slave < 0 || ioctl(slave, TIOCSCTTY, 0) != 0) _exit(127);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(slave, 2);
    struct sigaction fallen = {};
    fallen.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; ++s) sigaction(s, &fallen, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    execve(argv[0], argv, envp.data());
    _exit(127);
  }

  Screen screen(c.columns);
  std::string shownAtSignal;
  bool signalled = false, seenPrintable = false;
  Clock::time_point start = Clock::now();
  int status = 0;
  bool ended = false;
  for (;;) {
    pollfd p = {master, POLLIN, 0};
    if (poll(&p, 1, 20) > 0) {
      char bytes[256];
      ssize_t n = read(master, bytes, sizeof bytes);
      if (n <= 0) break;  // EIO: the program's end of the terminal is closed
      screen.Feed(std::string(bytes, size_t(n)));
      for (ssize_t i = 0; i < n; ++i) seenPrintable = seenPrintable || (bytes[i] > ' ' && bytes[i] < 0x7F);
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!signalled && (ShowsAsExpected(screen.Line(), c) || (c.shows == Shows::kNothing && seconds > 1.5))) {
      shownAtSignal = screen.Line();
      if (c.signal != 0) kill(pid, c.signal);
      signalled = true;
    }
    if (!ended && waitpid(pid, &status, WNOHANG) == pid) ended = true;
    if (seconds > 20) break;
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  close(master);

  ASSERT_TRUE(signalled) << "the line never showed; on the terminal: '" << screen.Line() << "'" << screen.strange;
  if (c.signal == 0) {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  } else {
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal)
        << "status " << status << (WIFEXITED(status) ? ", exited" : "");
  }
  EXPECT_TRUE(screen.Blank()) << "left on the terminal: '" << screen.Line() << "'";
  EXPECT_FALSE(screen.lastColumnReached) << "the line reached the last column of " << c.columns;
  EXPECT_EQ(screen.strange, "");
  if (c.shows == Shows::kNothing) {
    EXPECT_FALSE(seenPrintable) << "shown on " << c.columns << " columns: '" << shownAtSignal << "'";
  }
}

INSTANTIATE_TEST_SUITE_P(Progress, ProgressLine, ::testing::ValuesIn(kSignalCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
