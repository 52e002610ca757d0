// SPDX-License-Identifier: MIT
// bravolt's progress line on a terminal of its own: a pseudo-terminal whose size the
// test sets, bravolt in the foreground on it (SDL's dummy driver plays in real time
// without a sound server), and every byte it writes there fed through a model of a
// terminal's line: the line is erased by every signal that ends the program, and it
// never reaches the last column, where a terminal wraps it; it is taken away before
// a stop by Ctrl-Z and drawn again when the program goes on. Where no
// pseudo-terminal can be opened (a build root without /dev/pts), each case is
// skipped and says why.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace {

using namespace pbtest;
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

// A pseudo-terminal of `columns` columns and 24 rows: its master side into `master`,
// the name of its slave side into `slaveName`.
void OpenTerminal(size_t columns, int* master, std::string* slaveName) {
  *master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(*master, 0) << "posix_openpt: " << std::strerror(errno);
  ASSERT_EQ(grantpt(*master), 0);
  ASSERT_EQ(unlockpt(*master), 0);
  char name[128];
  ASSERT_EQ(ptsname_r(*master, name, sizeof name), 0);
  *slaveName = name;
  winsize size = {};
  size.ws_row = 24;
  size.ws_col = (unsigned short)columns;
  ASSERT_EQ(ioctl(*master, TIOCSWINSZ, &size), 0);
}

// bravolt playing kTune through SDL's dummy driver in a session of its own with the
// terminal `slaveName` as its controlling terminal: standard error on the terminal
// (input and output /dev/null), every signal at its default action, no core files.
Launch TuneOnTerminal(const std::string& slaveName) {
  Launch how;
  how.env = Environment({"SDL_AUDIODRIVER=dummy"});
  how.terminal = slaveName;
  how.err = slaveName;
  how.defaultSignals = true;
  how.noCore = true;
  return how;
}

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
  int master = -1;
  std::string slaveName;
  ASSERT_NO_FATAL_FAILURE(OpenTerminal(c.columns, &master, &slaveName));
  // The session's leader, and so the foreground of its terminal.
  pid_t pid = Start({BRAVOLT_PATH, kTune}, TuneOnTerminal(slaveName));

  Screen screen(c.columns);
  std::string shownAtSignal;
  bool signalled = false, seenPrintable = false;
  Clock::time_point start = Clock::now();
  Finished finished;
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
    if (!ended) ended = HasEnded(pid, &finished);
    if (seconds > 20) break;
  }
  if (!ended) {
    kill(pid, SIGKILL);
    finished = Wait(pid, 5);
  }
  close(master);

  ASSERT_TRUE(signalled) << "the line never showed; on the terminal: '" << screen.Line() << "'" << screen.strange;
  if (c.signal == 0) {
    EXPECT_EQ(finished.exitCode, 0) << "ended by signal " << finished.signal;
  } else {
    EXPECT_EQ(finished.signal, c.signal) << "exit code " << finished.exitCode;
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

// ---- Stopped and continued ---------------------------------------------------------------

// How the program is stopped: Ctrl-Z typed on the terminal (which sends SIGTSTP to
// its foreground and echoes "^Z" behind the line), SIGTSTP sent from elsewhere, or
// SIGSTOP, which no program can catch.
enum class StopBy { kTypedControlZ, kTerminalStopSignal, kStopSignal };

struct StopCase {
  const char* name;
  StopBy by;
  size_t columns;
  int stops;    // stopped and continued so many times
  bool erased;  // the line is gone while the program is stopped
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

const StopCase kStopCases[] = {
    {"TypedControlZ", StopBy::kTypedControlZ, 80, 1, true},
    {"TypedControlZTwice", StopBy::kTypedControlZ, 80, 2, true},
    {"TerminalStopSignal", StopBy::kTerminalStopSignal, 80, 1, true},
    // The time played alone, "0:01", and the echoed "^Z" behind it.
    {"TypedControlZOnEightColumns", StopBy::kTypedControlZ, 8, 1, true},
    // Not caught, so not erased; drawn again after SIGCONT all the same.
    {"StopSignal", StopBy::kStopSignal, 80, 1, false},
};

// The state letter of /proc/PID/stat ('T' stopped, 'S' sleeping, ...), or 0.
char ProcessState(pid_t pid) {
  std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : 0;
}

// Whether `line` begins with the progress line of kTune ("0:01 / 0:04" on a wide
// terminal, "0:01" alone on a narrow one); the time played into `played`.
bool ShowsProgressLine(const std::string& line, bool wide, std::string* played = nullptr) {
  bool time = line.size() >= 5 && line[0] == '0' && line[1] == ':' && std::isdigit((unsigned char)line[2]) &&
              std::isdigit((unsigned char)line[3]) && line[4] == ' ';
  if (!time || (wide ? !line.starts_with(line.substr(0, 4) + " / 0:04 ") : line.find('/') != std::string::npos))
    return false;
  if (played) *played = line.substr(0, 4);
  return true;
}

class StoppedAndContinued : public ::testing::TestWithParam<StopCase> {};

// bravolt in the foreground of a terminal, started by a stand-in for a shell
// (StartForegroundJob): a session leader that puts it into a process group of its
// own, makes that the terminal's foreground, and waits for it (so that the group is
// watched by a shell, and the kernel stops it on SIGTSTP). Each stop must leave the terminal's line
// blank, the bytes written ending with the erase, and nothing is drawn while the
// program is stopped; after SIGCONT the line comes back, and the playing goes on
// to the end, later by the time it was stopped.
TEST_P(StoppedAndContinued, LineErasedOnStopDrawnAgainOnContinue) {
  const StopCase& c = GetParam();
  if (std::string missing = PseudoTerminalsMissing(); !missing.empty()) GTEST_SKIP() << missing;
  int master = -1;
  std::string slaveName;
  ASSERT_NO_FATAL_FAILURE(OpenTerminal(c.columns, &master, &slaveName));
  const Job job = StartForegroundJob({BRAVOLT_PATH, kTune}, TuneOnTerminal(slaveName));
  const pid_t player = job.program;
  auto stopAll = [&] {
    if (player > 0) kill(player, SIGKILL);
    Stop(job.shell, SIGKILL);
    close(master);
  };
  if (player <= 0) stopAll();
  ASSERT_GT(player, 0) << "the stand-in shell did not start bravolt";

  bool wide = c.columns >= 12;
  Screen screen(c.columns);
  std::string written;  // every byte from the terminal
  bool hungUp = false;  // every other end of the terminal is closed
  // Reads what comes from the terminal for `seconds`, or until `until` holds.
  auto readFor = [&](double seconds, const std::function<bool()>& until) {
    Clock::time_point start = Clock::now();
    while (std::chrono::duration<double>(Clock::now() - start).count() < seconds) {
      pollfd p = {master, POLLIN, 0};
      if (hungUp) {
        usleep(10000);
      } else if (poll(&p, 1, 10) > 0) {
        char bytes[256];
        ssize_t n = read(master, bytes, sizeof bytes);
        if (n > 0) {
          screen.Feed(std::string(bytes, size_t(n)));
          written.append(bytes, size_t(n));
        } else {
          hungUp = true;  // EIO
        }
      }
      if (until && until()) return true;
    }
    return false;
  };
  auto shows = [&] { return ShowsProgressLine(screen.Line(), wide); };

  Clock::time_point started = Clock::now();
  double stoppedSeconds = 0;
  for (int stop = 1; stop <= c.stops; ++stop) {
    SCOPED_TRACE("stop " + std::to_string(stop));
    // From the second stop on, the line after a second more of playing.
    std::string played, shownAtStop = stop == 1 ? "0:01" : "0:02";
    bool drawn = readFor(10, [&] { return ShowsProgressLine(screen.Line(), wide, &played) && played >= shownAtStop; });
    if (!drawn) stopAll();
    ASSERT_TRUE(drawn) << "the line never showed " << shownAtStop << "; on the terminal: '" << screen.Line() << "'";
    size_t lineWidth = screen.Line().find_last_not_of(' ') + 1;
    if (c.by == StopBy::kTypedControlZ) {
      ASSERT_EQ(write(master, "\x1a", 1), 1);
    } else {
      ASSERT_EQ(kill(player, c.by == StopBy::kStopSignal ? SIGSTOP : SIGTSTP), 0);
    }
    Clock::time_point stoppedAt = Clock::now();
    bool stopped = readFor(5, [&] { return ProcessState(player) == 'T'; });
    if (!stopped) stopAll();
    ASSERT_TRUE(stopped) << "bravolt did not stop; state " << ProcessState(player);
    readFor(0.3, nullptr);
    if (c.erased) {
      EXPECT_TRUE(screen.Blank()) << "left on the terminal while stopped: '" << screen.Line() << "'";
      // The last bytes are the erase: a CR, blanks over the whole line, a CR.
      size_t before = written.size() >= 2 ? written.rfind('\r', written.size() - 2) : std::string::npos;
      ASSERT_NE(before, std::string::npos) << "no erase in '" << written << "'";
      std::string blanks = written.substr(before + 1, written.size() - before - 2);
      EXPECT_EQ(written.back(), '\r');
      EXPECT_EQ(blanks, std::string(blanks.size(), ' ')) << "the bytes end with '" << blanks << "'";
      EXPECT_GE(blanks.size(), lineWidth);
    } else {
      EXPECT_TRUE(shows()) << "on the terminal while stopped: '" << screen.Line() << "'";
    }
    // Nothing is drawn while the program is stopped.
    size_t writtenWhileStopped = written.size();
    readFor(0.7, nullptr);
    EXPECT_EQ(written.size(), writtenWhileStopped) << "drawn while stopped: '" << written.substr(writtenWhileStopped) << "'";
    EXPECT_EQ(ProcessState(player), 'T');
    size_t writtenBeforeContinuing = written.size();
    ASSERT_EQ(kill(player, SIGCONT), 0);
    stoppedSeconds += std::chrono::duration<double>(Clock::now() - stoppedAt).count();
    // Drawn again within a wake-up of the program's wait (100 ms), well within a second.
    bool again = readFor(1, [&] { return written.size() > writtenBeforeContinuing && shows(); });
    EXPECT_TRUE(again) << "not drawn again after SIGCONT; on the terminal: '" << screen.Line() << "'";
  }
  // The rest plays to the end: the line reaches the whole length, then the program
  // ends with status 0 and takes the line away.
  std::string played, last;
  Finished finished;
  bool ended = readFor(15, [&] {
    if (ShowsProgressLine(screen.Line(), wide, &played)) last = played;
    return HasEnded(job.shell, &finished);
  });
  double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  readFor(0.1, nullptr);  // what was still on its way
  if (!ended) {
    stopAll();
  } else {
    close(master);
  }
  ASSERT_TRUE(ended) << "bravolt did not end; on the terminal: '" << screen.Line() << "'";
  // The shell ends with bravolt's exit code, or 128 + the signal that ended it.
  EXPECT_EQ(finished.exitCode, 0) << "ended by signal " << finished.signal;
  EXPECT_EQ(last, "0:04") << "the last time shown";
  EXPECT_TRUE(screen.Blank()) << "left on the terminal: '" << screen.Line() << "'";
  EXPECT_FALSE(screen.lastColumnReached) << "the line reached the last column of " << c.columns;
  EXPECT_EQ(screen.strange, "");
  // The tune's 4.17 s and the time stopped, with the start-up behind them.
  EXPECT_GE(seconds, 4.17 + stoppedSeconds - 0.2) << "stopped for " << stoppedSeconds << " s";
}

INSTANTIATE_TEST_SUITE_P(Progress, StoppedAndContinued, ::testing::ValuesIn(kStopCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
