// SPDX-License-Identifier: MIT
// What the tune player's tests share about sound: reading WAV files, the sample grid
// of the time units, measuring square waves (sounding stretches, pitch from zero
// crossings), and what tune-trace's operations predict of a render. Programs and
// temporary folders are the test support's (tests/support/process.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tunetest {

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

// What a trace of speaker operations ("divisor D", "on", "off", "wait N", as
// tune-trace prints them) predicts of a render, on the sample grid: each sounding
// stretch from an "on" to its "off" with the divisor it starts with (a tone), and
// each wait while the speaker is on with the divisor it sounds (a segment: a tone
// whose divisor changes is several of them).
struct ExpectedTone {
  uint64_t start;
  uint64_t end;
  unsigned divisor;
};
struct Schedule {
  std::vector<ExpectedTone> tones;
  std::vector<ExpectedTone> segments;
  uint64_t units = 0;   // the whole length in time units
};
Schedule ScheduleFromTrace(const std::string& trace);

}  // namespace tunetest
