// SPDX-License-Identifier: MIT
// The C++ test support itself: a temporary folder goes with everything in it, and
// a program started by Start or StartForegroundJob gets the streams, signals,
// limits, session and terminal its Launch names, as the kernel reports them in
// /proc, and ends as Wait and HasEnded say.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/process.h"

namespace {

using namespace pbtest;

// Starts small system programs through the support functions and compares what they print, often
// their own entries in /proc, with what the Launch asked for. Output files lie in a TempDir and
// are read only after Wait has returned, when they are complete. Checks that need a terminal open
// a pseudo-terminal and are skipped where none can be had. Signal settings changed in the test
// process itself are put back within the same test.
TEST(TempDir, GoesWithEverythingInIt) {
  std::string path;
  {
    TempDir dir;
    path = dir.path();
    EXPECT_EQ(path.rfind("/tmp/", 0), 0u) << path;
    EXPECT_EQ(dir.Write("a", "bytes\n"), path + "/a");
    // A folder inside the folder, with a file of its own, makes the removal prove itself
    // recursive.
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0700), 0);
    dir.Write("sub/b", "");
    EXPECT_EQ(ReadText(dir / "a"), "bytes\n");
    EXPECT_EQ(ReadText(dir / "missing"), "");
  }
  EXPECT_NE(access(path.c_str(), F_OK), 0) << path << " is still there";
}

// The lines of /proc/PID/status that begin with `field` ("SigIgn:"), its value.
std::string StatusField(const std::string& status, const std::string& field) {
  // rfind at position 0 is a test for a prefix. "Umask:\t0022" with the field "Umask:" gives
  // "0022"; a field that does not occur gives "".
  std::istringstream lines(status);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(field, 0) == 0) return line.substr(line.find_first_not_of(" \t", field.size()));
  return "";
}

// Whether `signal` is in a mask as /proc/PID/status shows it (hexadecimal).
bool InMask(const std::string& mask, int signal) {
  // Signal n is bit n - 1, as there is no signal 0: SIGHUP (1) is bit 0, and SIGPIPE (13) is bit
  // 12, so a mask of 1000 holds it.
  return (std::strtoull(mask.c_str(), nullptr, 16) >> (signal - 1)) & 1;
}

TEST(Start, StreamsFromFilesAndTheEnvironmentGiven) {
  TempDir dir;
  Launch how;
  how.env = Environment({"PB_SUPPORT_TEST=set"}, {"HOME"});
  how.in = dir.Write("in", "from the file\n");
  how.out = dir / "out";
  how.err = dir / "err";
  // One command covers both outputs, the input, the environment and the exit code. ${HOME-unset}
  // prints "unset" only if the variable is absent, not if it is merely empty.
  pid_t pid = Start({"/bin/sh", "-c", "cat; echo \"$PB_SUPPORT_TEST ${HOME-unset}\"; echo said >&2; exit 3"}, how);
  Finished finished = Wait(pid, 20);
  EXPECT_EQ(finished.exitCode, 3);
  EXPECT_EQ(finished.signal, 0);
  EXPECT_EQ(ReadText(dir / "out"), "from the file\nset unset\n");
  EXPECT_EQ(ReadText(dir / "err"), "said\n");
}

TEST(Start, DescriptorsOfTheCallersAndClosedStreams) {
  TempDir dir;
  int pipeEnds[2];
  ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
  Launch how;
  how.outFd = pipeEnds[1];
  how.err = dir / "err";
  pid_t pid = Start({"/bin/sh", "-c", "echo through the pipe"}, how);
  // While the test held this end, the pipe would keep a writer, and the read below would hang if
  // the program ended without writing.
  close(pipeEnds[1]);
  char bytes[64] = {};
  ssize_t n = read(pipeEnds[0], bytes, sizeof bytes - 1);
  close(pipeEnds[0]);
  EXPECT_EQ(Wait(pid, 20).exitCode, 0);
  EXPECT_EQ(std::string(bytes, n > 0 ? size_t(n) : 0), "through the pipe\n");

  // The descriptors the program has open, 0 to 8: of 0 to 2 those not closed, and
  // nothing above them (the files the streams were opened from close on exec).
  // The shell's report goes through descriptor 9.
  const std::string listOpen =
      "exec 9> \"$0\"; for fd in 0 1 2 3 4 5 6 7 8; do [ -e /proc/$$/fd/$fd ] && printf '%s ' $fd >&9; done; true";
  for (const auto& [closed, open] : {std::pair<std::vector<int>, std::string>{{}, "0 1 2 "},
                                     std::pair<std::vector<int>, std::string>{{1}, "0 2 "},
                                     std::pair<std::vector<int>, std::string>{{0, 1, 2}, ""}}) {
    // Starts afresh, because outFd still names the pipe end closed above.
    how = Launch();
    how.in = dir.Write("in", "");
    how.out = dir / "out";
    how.err = dir / "err";
    how.closed = closed;
    // With sh -c, the argument behind the script becomes $0, here the file the script opens as
    // descriptor 9.
    pid = Start({"/bin/sh", "-c", listOpen, dir / "fds"}, how);
    EXPECT_EQ(Wait(pid, 20).exitCode, 0);
    EXPECT_EQ(ReadText(dir / "fds"), open) << closed.size() << " closed";
  }
}

TEST(Start, SignalsLimitsAndUmask) {
  TempDir dir;
  // The test process's own: SIGUSR2 blocked, SIGHUP ignored.
  sigset_t blocked, previousMask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR2);
  ASSERT_EQ(sigprocmask(SIG_BLOCK, &blocked, &previousMask), 0);
  struct sigaction ignore = {}, previousHangUp = {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGHUP, &ignore, &previousHangUp), 0);
  auto statusOf = [&](const Launch& how) {
    Launch withOutput = how;
    withOutput.out = dir / "status";
    // cat runs without a shell in between, which might change signal settings itself, so
    // /proc/self shows what Start handed on.
    EXPECT_EQ(Wait(Start({"/bin/cat", "/proc/self/status"}, withOutput), 20).exitCode, 0);
    return ReadText(dir / "status");
  };
  // The mask and the ignored signals both survive fork and execve, so a plain Launch shows the
  // test process's settings. That proves there was something for defaultSignals to reset.
  std::string inherited = statusOf(Launch());
  Launch how;
  how.defaultSignals = true;
  how.ignored = {SIGPIPE, SIGXFSZ};
  std::string fallen = statusOf(how);
  // Put back before the checks, so that the next Launch and later tests run with the former
  // settings.
  sigaction(SIGHUP, &previousHangUp, nullptr);
  sigprocmask(SIG_SETMASK, &previousMask, nullptr);

  EXPECT_TRUE(InMask(StatusField(inherited, "SigBlk:"), SIGUSR2)) << inherited;
  EXPECT_TRUE(InMask(StatusField(inherited, "SigIgn:"), SIGHUP)) << inherited;
  EXPECT_EQ(StatusField(fallen, "SigBlk:"), "0000000000000000") << fallen;
  std::string ignored = StatusField(fallen, "SigIgn:");
  EXPECT_FALSE(InMask(ignored, SIGHUP)) << ignored;
  EXPECT_TRUE(InMask(ignored, SIGPIPE)) << ignored;
  EXPECT_TRUE(InMask(ignored, SIGXFSZ)) << ignored;

  how = Launch();
  how.out = dir / "limits";
  // 524,288 bytes. The shell's ulimit -f counts in blocks of 512 bytes, hence the 1024 expected
  // below.
  how.fileSizeLimit = 1024 * 512;
  how.noCore = true;
  how.umask = 027;
  EXPECT_EQ(Wait(Start({"/bin/sh", "-c", "ulimit -f; ulimit -c; umask"}, how), 20).exitCode, 0);
  EXPECT_EQ(ReadText(dir / "limits"), "1024\n0\n0027\n");
}

// The fields of /proc/PID/stat behind the name: [0] the state, [1] the parent,
// [2] the process group, [3] the session, [4] the terminal, [5] its foreground group.
std::vector<long> StatFields(const std::string& stat) {
  std::vector<long> fields;
  // The name stands in parentheses and may itself hold spaces or a ')', so the fields are counted
  // from the last one; + 2 skips it and the space behind. "12 (sh) S 10 12 10 ..." gives 'S', 10,
  // 12, 10 and so on.
  std::istringstream rest(stat.substr(stat.rfind(')') + 2));
  std::string state;
  rest >> state;
  // Stored as its character code, so that it fits among the numbers.
  fields.push_back(state[0]);
  for (long value; fields.size() < 6 && rest >> value;) fields.push_back(value);
  return fields;
}

// A pseudo-terminal: its master side, the name of its slave side.
struct Terminal {
  int master = -1;
  std::string slave;
  Terminal() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128];
    // If any step fails, `slave` stays "", which the tests check before they use the terminal.
    if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0 && ptsname_r(master, name, sizeof name) == 0)
      slave = name;
  }
  // Closing the master hangs up the slave side, so the object has to outlive the programs that run
  // on it.
  ~Terminal() {
    if (master >= 0) close(master);
  }
};

TEST(Start, OwnGroupOrSessionWithAControllingTerminal) {
  TempDir dir;
  auto statOf = [&](const Launch& how) {
    Launch withOutput = how;
    withOutput.out = dir / "stat";
    // $$ is the pid of the shell that was started, even where cat runs as its child, so the line
    // describes the process Start returned.
    pid_t pid = Start({"/bin/sh", "-c", "cat /proc/$$/stat"}, withOutput);
    EXPECT_EQ(Wait(pid, 20).exitCode, 0);
    std::vector<long> fields = StatFields(ReadText(dir / "stat"));
    // Lands at index 6, behind the six values of StatFields, for comparison with the group and
    // session.
    fields.push_back(pid);
    return fields;
  };
  std::vector<long> own = statOf(Launch());
  EXPECT_EQ(own[2], own[6]) << "not the leader of a group of its own";
  EXPECT_EQ(own[3], getsid(0)) << "not in the test's session";
  Launch inTestsGroup;
  inTestsGroup.ownGroup = false;
  EXPECT_EQ(statOf(inTestsGroup)[2], getpgrp());

  // Stands behind the group checks, which need no terminal and so run everywhere.
  if (std::string missing = PseudoTerminalsMissing(); !missing.empty()) GTEST_SKIP() << missing;
  Terminal t;
  ASSERT_FALSE(t.slave.empty()) << std::strerror(errno);
  Launch onTerminal;
  onTerminal.terminal = t.slave;
  onTerminal.in = t.slave;
  std::vector<long> session = statOf(onTerminal);
  EXPECT_EQ(session[3], session[6]) << "not the leader of a session of its own";
  // No tcsetpgrp is involved here: when a session leader takes a terminal, its group becomes the
  // foreground.
  EXPECT_EQ(session[5], session[6]) << "not the foreground of its terminal";
  struct stat slave = {};
  ASSERT_EQ(stat(t.slave.c_str(), &slave), 0);
  // Both sides encode the device number alike: for /dev/pts/3, 136 * 256 + 3 = 34819.
  EXPECT_EQ(session[4], long(slave.st_rdev)) << "not its controlling terminal";
}

TEST(StartForegroundJob, ItsGroupIsTheForegroundAndTheShellWaits) {
  if (std::string missing = PseudoTerminalsMissing(); !missing.empty()) GTEST_SKIP() << missing;
  TempDir dir;
  Terminal t;
  ASSERT_FALSE(t.slave.empty()) << std::strerror(errno);
  Launch how;
  how.terminal = t.slave;
  how.err = t.slave;
  how.out = dir / "stat";
  Job job = StartForegroundJob({"/bin/sh", "-c", "cat /proc/$$/stat; exit 7"}, how);
  ASSERT_GT(job.program, 0);
  // The shell is the test's child and can be waited for; the program is the shell's child, and its
  // exit code arrives only through the shell.
  Finished finished = Wait(job.shell, 20);
  EXPECT_EQ(finished.exitCode, 7);
  std::vector<long> fields = StatFields(ReadText(dir / "stat"));
  ASSERT_EQ(fields.size(), 6u) << ReadText(dir / "stat");
  EXPECT_EQ(fields[1], job.shell) << "not the shell's child";
  EXPECT_EQ(fields[2], job.program) << "not the leader of a group of its own";
  EXPECT_EQ(fields[3], job.shell) << "not in the shell's session";
  EXPECT_EQ(fields[5], job.program) << "not the foreground of the terminal";

  // Ended by a signal: the shell says so as a shell does.
  how.out = "";
  // The same terminal can be taken again, because the first shell led its session and gave the
  // terminal up when it ended.
  job = StartForegroundJob({"/bin/sleep", "20"}, how);
  ASSERT_GT(job.program, 0);
  ASSERT_EQ(kill(job.program, SIGTERM), 0);
  // SIGTERM is 15, so the shell ends with 143.
  EXPECT_EQ(Wait(job.shell, 20).exitCode, 128 + SIGTERM);
}

TEST(Wait, EndsByASignalAndGivesUpInTime) {
  pid_t pid = Start({"/bin/sleep", "20"}, Environment({}));
  Finished finished;
  // The sleep is still running, so this must return at once with false.
  EXPECT_FALSE(HasEnded(pid, &finished));
  ASSERT_EQ(kill(pid, SIGUSR1), 0);
  finished = Wait(pid, 20);
  EXPECT_EQ(finished.exitCode, -1);
  EXPECT_EQ(finished.signal, SIGUSR1);

  pid = Start({"/bin/sleep", "20"}, Environment({}));
  auto started = std::chrono::steady_clock::now();
  finished = Wait(pid, 0.2);
  // Well below the 20 seconds of the sleep, so a pass means that Wait killed the program and did
  // not sit it out.
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), 5);
  EXPECT_EQ(finished.exitCode, -1);
  EXPECT_EQ(finished.signal, SIGKILL);

  pid = Start({"/bin/sh", "-c", "exit 5"}, Environment({}));
  // Polls for at least 10 seconds (2000 times 5 ms) before giving up. `finished` still holds -1
  // and SIGKILL from the case before, so the values expected below can come only from HasEnded.
  for (int i = 0; i < 2000 && !HasEnded(pid, &finished); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(finished.exitCode, 5);
  EXPECT_EQ(finished.signal, 0);
}

TEST(Start, WhatCannotBeStartedEndsWith127) {
  TempDir dir;
  // Start returns a pid even so, since the failure happens in the child: here in execve, and in
  // the next case when standard input is opened, before the program runs.
  EXPECT_EQ(Wait(Start({dir / "missing"}, Environment({})), 20).exitCode, 127);
  EXPECT_EQ(Wait(Start({"/bin/true"}, Environment({}), "", "", dir / "missing"), 20).exitCode, 127);
}

}  // namespace
