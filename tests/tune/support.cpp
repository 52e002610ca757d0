// SPDX-License-Identifier: MIT
// The shared helpers of the tune player's tests.
#include "support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// Runs programs as child processes for the tests, and turns rendered samples, sound files and
// speaker traces into figures the tests can compare. Start forks a child with its streams
// redirected to files, and Wait reaps it with a time limit; the Run functions pair the two around
// a TempDir and read the output back before the directory goes. On the sound side SampleAt fixes
// the sample grid that ScheduleFromTrace places its tones on, while the wave helpers measure
// samples by their zeros and sign changes.
extern char** environ;

namespace tunetest {

// ---- Files and programs ------------------------------------------------------------------

TempDir::TempDir() {
  // Short, so that socket paths inside stay well below the 108 bytes of sun_path.
  char pattern[] = "/tmp/tunetest-XXXXXX";
  // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array.
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload reports failure without throwing; an exception leaving a destructor
  // would end the test program.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// A file that can't be opened reads as empty text, the same as an empty file.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Inherited entries named in set or drop are left out, then set is appended whole, so a name in
// both lists still ends up set.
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

pid_t Start(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& out,
            const std::string& err, const std::string& input) {
  std::vector<char*> args, envp;
  // The pointers borrow the callers' strings, and both arrays are built before the fork, which
  // leaves the child nothing to allocate.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no death signal will come; a changed parent pid
    // reveals that.
    if (getppid() != parent) _exit(127);
    int in = open(input.empty() ? "/dev/null" : input.c_str(), O_RDONLY);
    int o = open(out.empty() ? "/dev/null" : out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(err.empty() ? "/dev/null" : err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || o < 0 || e < 0) _exit(127);
    dup2(in, 0);
    dup2(o, 1);
    dup2(e, 2);
    setpgid(0, 0);
    execve(args[0], args.data(), envp.data());
    // Reached only when execve fails. _exit skips the exit handlers and stdio buffers copied from
    // the parent.
    _exit(127);
  }
  return pid;
}

// Polls until the child ends or time runs out. Death by a signal gives exit code -1; after a
// timeout only wallSeconds is filled in.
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
      finished.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      finished.wallSeconds = elapsed;
      finished.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                            double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
      return finished;
    }
    if (done < 0) return finished;
    if (elapsed > timeoutSeconds) {
      kill(pid, SIGKILL);
      // Reaps the killed child, which would otherwise stay a zombie.
      waitpid(pid, nullptr, 0);
      finished.wallSeconds = elapsed;
      return finished;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void Stop(pid_t pid, int signal) {
  // For kill, zero or a negative pid addresses a process group or more, not one child.
  if (pid <= 0) return;
  kill(pid, signal);
  Wait(pid, 5.0);
}

int RunProgram(const std::vector<std::string>& argv, std::string* out, const std::vector<std::string>& env) {
  TempDir dir;
  Finished finished = Wait(Start(argv, env, dir / "out", dir / "err"), 60.0);
  if (out) *out = ReadText(dir / "out");
  return finished.exitCode;
}

// An ignored SIGPIPE is inherited through fork and execve, so the default is put in place here
// while the child starts, then the old action is restored.
int RunWithDefaultSigpipe(const std::vector<std::string>& argv, std::string* out) {
  struct sigaction fallen = {}, previous = {};
  fallen.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &fallen, &previous);
  int status = RunProgram(argv, out);
  sigaction(SIGPIPE, &previous, nullptr);
  return status;
}

Ran RunWithInput(const std::vector<std::string>& argv, const std::string& input, const std::vector<std::string>& env) {
  TempDir dir;
  // The temporary stream closes at the end of this statement, so the input is complete before the
  // child opens it.
  std::ofstream(dir / "in", std::ios::binary) << input;
  Ran ran;
  ran.exitCode = Wait(Start(argv, env, dir / "out", dir / "err", dir / "in"), 60.0).exitCode;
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
  int error = errno;
  // Running out of descriptors doesn't mean pseudo-terminals are absent, so it isn't reported as
  // such.
  if (error == EMFILE || error == ENFILE) return "";
  return std::string("no pseudo-terminals here (posix_openpt: ") + std::strerror(error) + ")";
}

// ---- Sound -------------------------------------------------------------------------------

uint64_t SampleAt(uint64_t units) {
  const uint64_t denominator = 1193182ull * 54;
  // Doubling both sides and adding the denominator rounds to nearest in whole numbers. At a rate
  // of 48,000, units 1, 2 and 3 fall on samples 49, 98 and 146.
  return (units * kRate * 65536 * 2 + denominator) / (2 * denominator);
}

namespace {

uint32_t Le32(const std::string& s, size_t at) {
  // Going through uint8_t stops bytes of 0x80 and above from sign-extending over the others.
  return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
         uint32_t(uint8_t(s[at + 3])) << 24;
}
uint16_t Le16(const std::string& s, size_t at) { return uint16_t(uint8_t(s[at]) | uint8_t(s[at + 1]) << 8); }

}  // namespace

Wav ReadWav(const std::string& path) {
  std::string bytes = ReadText(path);
  Wav wav;
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return wav;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    std::string id = bytes.substr(at, 4);
    uint64_t size = Le32(bytes, at + 4);
    size_t body = at + 8;
    if (id == "fmt " && body + 16 <= bytes.size()) {
      wav.channels = Le16(bytes, body + 2);
      wav.rate = Le32(bytes, body + 4);
      wav.bits = Le16(bytes, body + 14);
    } else if (id == "data") {
      uint64_t available = bytes.size() - body;
      // A size of zero, or one past the file's end, means the data runs to the end of the file.
      if (size == 0 || size > available) size = available;
      for (size_t i = 0; i + 1 < size; i += 2) wav.samples.push_back(int16_t(Le16(bytes, body + i)));
      break;
    }
    // Chunks are padded to an even length: a body of 5 bytes puts the next header 6 bytes on.
    at = body + size + (size & 1);
  }
  return wav;
}

std::vector<Stretch> SoundingStretches(const std::vector<int16_t>& samples) {
  std::vector<Stretch> stretches;
  for (size_t i = 0; i < samples.size();) {
    if (samples[i] == 0) {
      ++i;
      continue;
    }
    size_t start = i;
    while (i < samples.size() && samples[i] != 0) ++i;
    stretches.push_back({start, i});
  }
  return stretches;
}

double SquareWaveFrequency(const std::vector<int16_t>& samples, size_t start, size_t end) {
  // Sign change k happens near k half cycles after the first; the slope of the
  // positions against k is the half cycle in samples.
  std::vector<double> edges;
  for (size_t i = start + 1; i < end; ++i)
    if ((samples[i] > 0) != (samples[i - 1] > 0)) edges.push_back(double(i));
  // A slope needs two points; with one edge the divisor below would be zero.
  if (edges.size() < 2) return 0;
  double n = double(edges.size()), sumK = 0, sumX = 0, sumKK = 0, sumKX = 0;
  for (size_t k = 0; k < edges.size(); ++k) {
    sumK += double(k);
    sumX += edges[k];
    sumKK += double(k) * double(k);
    sumKX += double(k) * edges[k];
  }
  // Least-squares slope: edges at 10, 30 and 50 give (3*130 - 3*90) / (3*5 - 9) = 20 samples per
  // half cycle.
  double halfCycle = (n * sumKX - sumK * sumX) / (n * sumKK - sumK * sumK);
  return kRate / (2 * halfCycle);
}

// The runs add up to end - start, so the first and last may be half cycles cut by the bounds. Zero
// samples count with the low half.
std::vector<size_t> HalfCycleRuns(const std::vector<int16_t>& samples, size_t start, size_t end) {
  std::vector<size_t> runs;
  size_t runStart = start;
  for (size_t i = start + 1; i <= end; ++i) {
    // Testing i == end first keeps samples[end] from being read.
    if (i == end || (samples[i] > 0) != (samples[i - 1] > 0)) {
      runs.push_back(i - runStart);
      runStart = i;
    }
  }
  return runs;
}

// Waits advance the clock, and a tone takes the divisor loaded when the speaker turns on; a later
// divisor doesn't split it. "divisor 1140", "on", "wait 448", "off", "wait 64" gives one tone
// ending at SampleAt(448), and adds 512 units.
Schedule ScheduleFromTrace(const std::string& trace) {
  Schedule schedule;
  std::istringstream lines(trace);
  std::string op;
  unsigned divisor = 0;
  bool on = false;
  while (std::getline(lines, op)) {
    if (op.rfind("divisor ", 0) == 0) {
      divisor = unsigned(std::stoul(op.substr(8)));
    } else if (op == "on" && !on) {
      on = true;
      schedule.tones.push_back({SampleAt(schedule.units), 0, divisor});
    } else if (op == "off" && on) {
      on = false;
      schedule.tones.back().end = SampleAt(schedule.units);
    } else if (op.rfind("wait ", 0) == 0) {
      schedule.units += std::stoul(op.substr(5));
    }
  }
  // A trace that stops with the speaker on ends its last tone at the total time.
  if (on) schedule.tones.back().end = SampleAt(schedule.units);
  return schedule;
}

}  // namespace tunetest
