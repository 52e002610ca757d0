// SPDX-License-Identifier: MIT
// The Linux speaker's samples, taken straight from the renderer: the square wave's
// pitch, waits on the fractional sample grid, held notes that change pitch without
// a break in the wave, exact silence. The output here is memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "platform/linux/audio/output.h"
#include "platform/shared/square_wave.h"
#include "platform/speaker.h"
#include "tests/tune/waves.h"
#include "tune/music.h"
#include "tune/sound.h"

// ---- The output of this test: everything rendered, kept in memory ---------------------

namespace {
std::vector<i16> rendered;
}

namespace audio {
OutputFormat OpenOutput() { return OutputFormat{tunetest::kRate, kAmplitude}; }
void WriteOutput(const i16* samples, size_t count) { rendered.insert(rendered.end(), samples, samples + count); }
}  // namespace audio

namespace {

using tunetest::HalfCycleRuns;
using tunetest::SampleAt;
using tunetest::SquareWaveFrequency;

// A fresh speaker at time 0 with nothing rendered.
void FreshSpeaker() {
  rendered.clear();
  SetUpSound();
}

std::vector<int16_t> Rendered() { return std::vector<int16_t>(rendered.begin(), rendered.end()); }

double Frequency(unsigned divisor) { return tunetest::kTimerClock / divisor; }

TEST(SquareWave, PitchIsTheTimerClockOverTheDivisor) {
  for (u16 divisor : {u16(142), u16(569), u16(1140), u16(2031), u16(9174), u16(32235)}) {
    FreshSpeaker();
    LoadToneDivisor(divisor);
    ConnectSpeaker();
    WaitTimeUnits(2000);
    std::vector<int16_t> s = Rendered();
    ASSERT_EQ(s.size(), SampleAt(2000));
    EXPECT_NEAR(SquareWaveFrequency(s, 0, s.size()), Frequency(divisor), 0.01) << "divisor " << divisor;
    // Two levels only, the high half first, and as many high samples as low ones.
    EXPECT_GT(s[0], 0);
    long balance = 0;
    for (int16_t v : s) {
      ASSERT_TRUE(v == audio::kAmplitude || v == -audio::kAmplitude) << v;
      balance += v > 0 ? 1 : -1;
    }
    double cycle = tunetest::kRate / Frequency(divisor);
    EXPECT_LE(std::abs(double(balance)), cycle / 2 + 1) << "divisor " << divisor;
  }
}

TEST(SquareWave, SpeakerOffIsExactSilence) {
  FreshSpeaker();
  LoadToneDivisor(1140);
  ConnectSpeaker();
  WaitTimeUnits(100);
  DisconnectSpeaker();
  WaitTimeUnits(100);
  LoadToneDivisor(2280);  // a divisor alone makes no sound
  WaitTimeUnits(100);
  std::vector<int16_t> s = Rendered();
  ASSERT_EQ(s.size(), SampleAt(300));
  EXPECT_TRUE(std::all_of(s.begin(), s.begin() + long(SampleAt(100)), [](int16_t v) { return v != 0; }));
  EXPECT_TRUE(std::all_of(s.begin() + long(SampleAt(100)), s.end(), [](int16_t v) { return v == 0; }));
}

// Waits end on round(units x rate / units-per-second) of the running total, so many
// short waits and one long wait give the same samples. Rounding each wait by
// itself would make 10,000 waits of one unit 490,000 samples instead of 488,226.
TEST(SquareWave, WaitsFallOnTheGridOfTheTotal) {
  FreshSpeaker();
  LoadToneDivisor(1355);
  ConnectSpeaker();
  WaitTimeUnits(10000);
  std::vector<int16_t> once = Rendered();

  FreshSpeaker();
  LoadToneDivisor(1355);
  ConnectSpeaker();
  for (int i = 0; i < 10000; ++i) WaitTimeUnits(1);
  std::vector<int16_t> inSteps = Rendered();

  EXPECT_EQ(once.size(), 488226u);
  EXPECT_EQ(inSteps, once);
}

TEST(SquareWave, TurningOnStartsAHighHalfAtTheWaitsSample) {
  // The tone starts exactly where the time units say, with the high half.
  const u16 silences[] = {1, 45, 47, 135, 180};
  FreshSpeaker();
  LoadToneDivisor(1708);
  unsigned units = 0;
  std::vector<size_t> onsets;
  for (u16 silence : silences) {
    WaitTimeUnits(silence);
    units += silence;
    onsets.push_back(size_t(SampleAt(units)));
    ConnectSpeaker();
    WaitTimeUnits(135);
    units += 135;
    DisconnectSpeaker();
  }
  std::vector<int16_t> s = Rendered();
  std::vector<tunetest::Stretch> stretches = tunetest::SoundingStretches(s);
  ASSERT_EQ(stretches.size(), onsets.size());
  for (size_t i = 0; i < onsets.size(); ++i) {
    EXPECT_EQ(stretches[i].start, onsets[i]);
    EXPECT_GT(s[stretches[i].start], 0);
  }
}

// ---- Held notes, through the interpreter -------------------------------------------

struct HeldCase {
  const char* name;
  const char* music;
  std::vector<unsigned> divisors;   // in the order they sound
  std::vector<unsigned> changes;    // units at which the next divisor takes over
  unsigned units;                   // the sounding length
};

// Failures name the case rather than dump its bytes.
void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.name; }

const HeldCase kHeldCases[] = {
    {"UpAStep", "ML C D", {1140, 1015}, {512}, 1024},
    {"DownAnOctave", "ML O5C O4C", {569, 1140}, {512}, 1024},
    {"SameNoteAgain", "ML C C", {1140, 1140}, {512}, 1024},
    {"ThroughARest", "ML C N0 D", {1140, 1015}, {1024}, 1536},
    {"ManySteps", "ML L16 CDEFGAB>C", {1140, 1015, 904, 853, 760, 677, 603, 569}, {128, 256, 384, 512, 640, 768, 896}, 1024},
};

class HeldNotes : public ::testing::TestWithParam<HeldCase> {};

// One unbroken wave from the first onset to the end: no silent sample, and every
// half cycle as long as the old pitch's or the new one's, or in between (one sample
// of rounding either way). A phase kept unscaled, or reset, at a change would leave
// a short or long spike there: the click.
TEST_P(HeldNotes, ChangePitchWithoutABreakInTheWave) {
  const HeldCase& c = GetParam();
  FreshSpeaker();
  ResetPlayer();
  PlayMusic(MusicString{u16(std::string(c.music).size()), c.music});
  std::vector<int16_t> s = Rendered();
  ASSERT_EQ(s.size(), SampleAt(c.units));
  std::vector<tunetest::Stretch> stretches = tunetest::SoundingStretches(s);
  ASSERT_EQ(stretches.size(), 1u);
  EXPECT_EQ(stretches[0].start, 0u);
  EXPECT_EQ(stretches[0].end, s.size());

  std::vector<size_t> bounds = {0};
  for (unsigned u : c.changes) bounds.push_back(size_t(SampleAt(u)));
  bounds.push_back(s.size());
  for (size_t i = 0; i < c.divisors.size(); ++i) {
    size_t from = bounds[i], to = bounds[i + 1];
    EXPECT_NEAR(SquareWaveFrequency(s, from, to), Frequency(c.divisors[i]), 0.5) << "tone " << i;
    double half = tunetest::kRate / Frequency(c.divisors[i]) / 2;
    double before = i > 0 ? tunetest::kRate / Frequency(c.divisors[i - 1]) / 2 : half;
    double lowest = std::min(half, before) - 1, highest = std::max(half, before) + 1;
    std::vector<size_t> runs = HalfCycleRuns(s, from, to);
    // The first run of a later tone began under the previous one, and the last run
    // of each is cut by the bound.
    if (i > 0) {
      // Measure the half cycle that spans the change as a whole.
      std::vector<size_t> previous = HalfCycleRuns(s, bounds[i - 1], from);
      runs[0] += previous.back();
    }
    for (size_t r = 0; r + 1 < runs.size(); ++r) {
      EXPECT_GE(double(runs[r]), lowest) << "tone " << i << " run " << r;
      EXPECT_LE(double(runs[r]), highest) << "tone " << i << " run " << r;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(SquareWave, HeldNotes, ::testing::ValuesIn(kHeldCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
