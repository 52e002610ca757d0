// SPDX-License-Identifier: MIT
// lnx::WriteAll, the loop behind every write of the Linux programs: against write(2)
// results that a real descriptor gives only now and then (a write of nothing, an
// interruption after part of the bytes), scripted by linking the test with
// --wrap=write, and against real descriptors: a pipe read slowly while a timer
// interrupts the writer, a pipe without a reader, a full disk, a full non-blocking
// pipe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/linux/process/write_all.h"

// ---- write(2) as the script says ----------------------------------------------------------

namespace {

// One result of write: `result` bytes taken (at most those asked for), or -1 and `error`.
struct Step {
  ssize_t result;
  int error = 0;
};

struct Script {
  bool active = false;
  std::vector<Step> steps;
  size_t next = 0;
  int fd = -1;                                 // every call must name this descriptor
  const char* base = nullptr;                  // the buffer given to WriteAll
  std::vector<std::pair<long, size_t>> calls;  // each call's offset into it and length
  bool wrongDescriptor = false;
};
Script script;

// What the real write calls of one descriptor returned, while it is observed.
struct Observed {
  int fd = -1;
  int interrupted = 0;  // -1 with EINTR
  int short_ = 0;       // fewer bytes than asked
};
Observed observed;

}  // namespace

extern "C" ssize_t __real_write(int fd, const void* bytes, size_t length);

extern "C" ssize_t __wrap_write(int fd, const void* bytes, size_t length) {
  if (!script.active) {
    ssize_t n = __real_write(fd, bytes, length);
    if (fd == observed.fd) {
      int error = errno;
      if (n < 0 && error == EINTR) ++observed.interrupted;
      if (n >= 0 && size_t(n) < length) ++observed.short_;
      errno = error;
    }
    return n;
  }
  script.wrongDescriptor = script.wrongDescriptor || fd != script.fd;
  script.calls.push_back({static_cast<const char*>(bytes) - script.base, length});
  // A script that has run out fails the write, so that a loop that would go on for
  // ever ends (with the wrong errno, which the test then reports).
  if (script.next == script.steps.size()) {
    errno = EIO;
    return -1;
  }
  Step step = script.steps[script.next++];
  if (step.result < 0) {
    errno = step.error;
    return -1;
  }
  return size_t(step.result) < length ? step.result : ssize_t(length);
}

namespace {

// ---- Scripted results -------------------------------------------------------------------

constexpr Step Fails(int error) { return Step{-1, error}; }

struct ScriptCase {
  const char* name;
  size_t length;
  std::vector<Step> steps;
  bool written;
  int error;                                   // errno after a failure
  std::vector<std::pair<long, size_t>> calls;  // offset and length of each write
};

void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

const ScriptCase kScriptCases[] = {
    {"ShortWritesGoOnWithTheRest", 10, {{3}, {4}, {3}}, true, 0, {{0, 10}, {3, 7}, {7, 3}}},
    {"InterruptedWriteIsMadeAgain", 6, {Fails(EINTR), Fails(EINTR), {6}}, true, 0, {{0, 6}, {0, 6}, {0, 6}}},
    {"InterruptedAfterPartOfTheBytes", 6, {{2}, Fails(EINTR), {4}}, true, 0, {{0, 6}, {2, 4}, {2, 4}}},
    {"WriteOfNothingIsAFailureAtOnce", 8, {{0}}, false, ENOSPC, {{0, 8}}},
    {"WriteOfNothingAfterPartOfTheBytes", 8, {{5}, {0}}, false, ENOSPC, {{0, 8}, {5, 3}}},
    {"ErrorAfterPartOfTheBytes", 8, {{5}, Fails(EIO)}, false, EIO, {{0, 8}, {5, 3}}},
    {"ErrorAfterAnInterruption", 4, {Fails(EINTR), Fails(EPIPE)}, false, EPIPE, {{0, 4}, {0, 4}}},
    {"FullNonBlockingDescriptor", 4, {Fails(EAGAIN)}, false, EAGAIN, {{0, 4}}},
    {"NothingToWrite", 0, {}, true, 0, {}},
};

class WriteAllScripted : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(WriteAllScripted, ResultErrnoAndEveryCall) {
  const ScriptCase& c = GetParam();
  char buffer[16] = {};
  script = Script{};
  script.steps = c.steps;
  script.fd = 77;  // never opened: the fake answers for it
  script.base = buffer;
  script.active = true;
  errno = EDOM;  // what the caller's errno was
  bool written = lnx::WriteAll(77, buffer, c.length);
  int error = errno;
  script.active = false;
  EXPECT_EQ(written, c.written);
  // After a failure errno says why; after success it is the caller's again.
  EXPECT_EQ(error, c.written ? EDOM : c.error) << std::strerror(error);
  EXPECT_EQ(script.calls, c.calls);
  EXPECT_FALSE(script.wrongDescriptor);
}

INSTANTIATE_TEST_SUITE_P(WriteAll, WriteAllScripted, ::testing::ValuesIn(kScriptCases),
                         [](const auto& test) { return std::string(test.param.name); });

// ---- Real descriptors -----------------------------------------------------------------------

std::atomic<int> alarms{0};
void CountAlarm(int) { alarms.fetch_add(1, std::memory_order_relaxed); }

// A pipe of one page, read in slow steps, while SIGALRM comes every half
// millisecond without SA_RESTART: the writer's calls end early, some with part of
// the bytes, some with EINTR and none. Every byte arrives, in order.
TEST(WriteAll, PipeReadSlowlyWhileSignalsInterrupt) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  fcntl(fds[1], F_SETPIPE_SZ, 4096);
  std::string data(256 * 1024, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7 + i / 4096);

  // The reader takes no SIGALRM: the writer is the one interrupted.
  sigset_t alarm, old;
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  pthread_sigmask(SIG_BLOCK, &alarm, &old);
  std::string received;
  std::thread reader([&] {
    char piece[4096];
    for (;;) {
      ssize_t n = read(fds[0], piece, sizeof piece);
      if (n <= 0) break;
      received.append(piece, size_t(n));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  pthread_sigmask(SIG_SETMASK, &old, nullptr);

  struct sigaction counting = {}, previous = {};
  counting.sa_handler = CountAlarm;
  sigemptyset(&counting.sa_mask);
  sigaction(SIGALRM, &counting, &previous);
  itimerval every = {{0, 500}, {0, 500}}, off = {};
  setitimer(ITIMER_REAL, &every, nullptr);
  observed = Observed{fds[1]};
  bool written = lnx::WriteAll(fds[1], data.data(), data.size());
  Observed seen = observed;
  observed = Observed{};
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &previous, nullptr);
  close(fds[1]);
  reader.join();
  close(fds[0]);

  EXPECT_TRUE(written) << std::strerror(errno);
  EXPECT_EQ(received.size(), data.size());
  EXPECT_TRUE(received == data) << "the bytes arrived changed or out of order";
  // The interruptions did happen, of both kinds.
  EXPECT_GT(alarms.load(), 0);
  EXPECT_GT(seen.interrupted, 0);
  EXPECT_GT(seen.short_, 0);
}

TEST(WriteAll, PipeWithoutReaderIsEpipe) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  struct sigaction ignore = {}, previous = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);
  errno = 0;
  bool written = lnx::WriteAll(fds[1], "abc", 3);
  int error = errno;
  sigaction(SIGPIPE, &previous, nullptr);
  close(fds[1]);
  EXPECT_FALSE(written);
  EXPECT_EQ(error, EPIPE);
}

TEST(WriteAll, FullDiskIsEnospc) {
  int fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  errno = 0;
  bool written = lnx::WriteAll(fd, "abc", 3);
  int error = errno;
  close(fd);
  EXPECT_FALSE(written);
  EXPECT_EQ(error, ENOSPC);
}

// A non-blocking pipe takes what fits, and the rest is reported, not waited for.
TEST(WriteAll, FullNonBlockingPipeIsEagainAfterWhatFits) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
  int room = fcntl(fds[1], F_SETPIPE_SZ, 4096);
  ASSERT_GT(room, 0);
  std::string data(size_t(room) * 3, 'x');
  for (size_t i = 0; i < data.size(); ++i) data[i] = char(i % 251);
  errno = 0;
  bool written = lnx::WriteAll(fds[1], data.data(), data.size());
  int error = errno;
  std::string received(data.size(), '\0');
  ssize_t n = read(fds[0], received.data(), received.size());
  close(fds[0]);
  close(fds[1]);
  EXPECT_FALSE(written);
  EXPECT_EQ(error, EAGAIN);
  ASSERT_EQ(n, room);
  EXPECT_EQ(received.substr(0, size_t(n)), data.substr(0, size_t(n)));
}

TEST(WriteAll, SuccessLeavesErrnoAsItWas) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  errno = ERANGE;
  EXPECT_TRUE(lnx::WriteAll(fds[1], "hello", 5));
  EXPECT_EQ(errno, ERANGE);
  char back[8] = {};
  EXPECT_EQ(read(fds[0], back, sizeof back), 5);
  EXPECT_STREQ(back, "hello");
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
