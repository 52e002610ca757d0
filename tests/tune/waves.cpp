// SPDX-License-Identifier: MIT
// The WAV files and square waves of the tune player's tests.
#include "tests/tune/waves.h"

#include <sstream>

#include "tests/support/files.h"

namespace tunetest {

// Converts a running total of units, not a single wait, so rounding never accumulates: 1 unit is
// 48.82 samples and gives 49, while 3 units give 146, not 3 x 49 = 147.
uint64_t SampleAt(uint64_t units) {
  const uint64_t denominator = 1193182ull * 54;
  // Adding half the divisor before the integer division rounds to nearest without floating point;
  // `units` being 64-bit keeps the whole product 64-bit.
  return (units * kRate * 65536 * 2 + denominator) / (2 * denominator);
}

namespace {

// Each byte goes through uint8_t first, since a negative char would otherwise smear its sign over
// the higher bytes. The caller checks that the bytes exist.
uint32_t Le32(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
         uint32_t(uint8_t(s[at + 3])) << 24;
}
uint16_t Le16(const std::string& s, size_t at) { return uint16_t(uint8_t(s[at]) | uint8_t(s[at + 1]) << 8); }

}  // namespace

Wav ReadWav(const std::string& path) {
  std::string bytes = pbtest::ReadText(path);
  Wav wav;
  // Anything else comes back as the default Wav, with rate 0 and no samples.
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
      if (size == 0 || size > available) size = available;
      // An odd last byte is half a sample and is dropped.
      for (size_t i = 0; i + 1 < size; i += 2) wav.samples.push_back(int16_t(Le16(bytes, body + i)));
      break;
    }
    // RIFF chunks are padded to even length: a body of 5 bytes moves on by 6.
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
  // An edge is the index of the first sample with the new sign.
  for (size_t i = start + 1; i < end; ++i)
    if ((samples[i] > 0) != (samples[i - 1] > 0)) edges.push_back(double(i));
  // One edge gives no slope: the divisor below would be 0.
  if (edges.size() < 2) return 0;
  double n = double(edges.size()), sumK = 0, sumX = 0, sumKK = 0, sumKX = 0;
  for (size_t k = 0; k < edges.size(); ++k) {
    sumK += double(k);
    sumX += edges[k];
    sumKK += double(k) * double(k);
    sumKX += double(k) * edges[k];
  }
  // Edges at 10, 30 and 50 give (3 x 130 - 3 x 90) / (3 x 5 - 3 x 3) = 20 samples, thus 1200 Hz.
  double halfCycle = (n * sumKX - sumK * sumX) / (n * sumKK - sumK * sumK);
  return kRate / (2 * halfCycle);
}

std::vector<size_t> HalfCycleRuns(const std::vector<int16_t>& samples, size_t start, size_t end) {
  std::vector<size_t> runs;
  size_t runStart = start;
  for (size_t i = start + 1; i <= end; ++i) {
    // Testing `i == end` first closes the last run without reading samples[end].
    if (i == end || (samples[i] > 0) != (samples[i - 1] > 0)) {
      runs.push_back(i - runStart);
      runStart = i;
    }
  }
  return runs;
}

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
      // The end stays 0 until the matching "off" or the end of the trace; a repeated "on" opens no
      // second tone.
      schedule.tones.push_back({SampleAt(schedule.units), 0, divisor});
    } else if (op == "off" && on) {
      on = false;
      schedule.tones.back().end = SampleAt(schedule.units);
    } else if (op.rfind("wait ", 0) == 0) {
      uint64_t from = schedule.units;
      schedule.units += std::stoul(op.substr(5));
      // Uses the divisor now in force, so a change in mid-tone shows here while the tone keeps its
      // first one.
      if (on) schedule.segments.push_back({SampleAt(from), SampleAt(schedule.units), divisor});
    }
  }
  if (on) schedule.tones.back().end = SampleAt(schedule.units);
  return schedule;
}

}  // namespace tunetest
