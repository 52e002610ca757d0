// SPDX-License-Identifier: MIT
// What the tune player's tests share: temporary directories, running programs with
// a chosen environment, whether pseudo-terminals can be had, reading WAV files, the
// sample grid of the time units, and measuring square waves (sounding stretches,
// pitch from zero crossings).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tunetest {

// ---- Files and programs ------------------------------------------------------------------

// A fresh directory under /tmp, removed with everything in it when the object dies.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadText(const std::string& path);

// The current environment with `set` entries ("NAME=value") added or replacing,
// and the variables named in `drop` removed.
std::vector<std::string> Environment(const std::vector<std::string>& set, const std::vector<std::string>& drop = {});

// Starts `argv` with `env`, standard input from the file `in` and the outputs into
// the named files ("" for /dev/null). The child is killed if the test process dies.
pid_t Start(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& out = "",
            const std::string& err = "", const std::string& in = "");

// How a program ended.
struct Finished {
  int exitCode = -1;        // -1 when killed by a signal
  double wallSeconds = 0;   // from Start's return to the end (as measured by the caller's clock)
  double cpuSeconds = 0;    // user + system
};

// Waits for `pid`; gives up after `timeoutSeconds` and kills it (exitCode -1).
Finished Wait(pid_t pid, double timeoutSeconds);

// Sends `signal` to `pid` and waits for it, killing it if it does not end in time.
void Stop(pid_t pid, int signal);

// Runs `argv` to its end and returns its exit code, with standard output in `out`.
int RunProgram(const std::vector<std::string>& argv, std::string* out, const std::vector<std::string>& env = Environment({}));

// RunProgram with SIGPIPE at its default action, as a shell started from a terminal
// has it, whatever the test process does with it; restored afterwards.
int RunWithDefaultSigpipe(const std::vector<std::string>& argv, std::string* out);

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

// ---- Sound -------------------------------------------------------------------------------

constexpr uint32_t kRate = 48000;
constexpr double kTimerClock = 1193182.0;

// The sample at which `units` time units end: round(units x rate x 65,536 / (1,193,182 x 54)).
uint64_t SampleAt(uint64_t units);

// The samples of a mono 16-bit PCM WAV file and its rate. A data size that the
// writer never filled in (a recording that was stopped) is taken from the file size.
struct Wav {
  uint32_t rate = 0;
  uint16_t channels = 0;
  uint16_t bits = 0;
  std::vector<int16_t> samples;
};
Wav ReadWav(const std::string& path);

// A stretch of sound: samples [start, end) all non-zero, silence on both sides.
struct Stretch {
  size_t start;
  size_t end;
};
std::vector<Stretch> SoundingStretches(const std::vector<int16_t>& samples);

// The frequency of the square wave in samples [start, end), from a least-squares
// fit of the positions of its sign changes against their count.
double SquareWaveFrequency(const std::vector<int16_t>& samples, size_t start, size_t end);

// Lengths of the runs of one sign in samples [start, end), the first and the last
// (which the stretch's edges may cut) included.
std::vector<size_t> HalfCycleRuns(const std::vector<int16_t>& samples, size_t start, size_t end);

// One sounding stretch that a trace of speaker operations ("divisor D", "on",
// "off", "wait N") predicts: where it starts and ends on the sample grid, and the
// divisor it starts with.
struct ExpectedTone {
  uint64_t start;
  uint64_t end;
  unsigned divisor;
};
struct Schedule {
  std::vector<ExpectedTone> tones;
  uint64_t units = 0;   // the whole length in time units
};
Schedule ScheduleFromTrace(const std::string& trace);

}  // namespace tunetest
