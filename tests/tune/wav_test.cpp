// SPDX-License-Identifier: MIT
// The tune as bravolt-wav renders it through the Linux speaker code: every note's
// pitch measured from its zero crossings, every onset and end on its exact sample,
// and the whole length, against the operations tune-trace reports for the tune.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/tune/waves.h"

namespace {

using namespace pbtest;
using namespace tunetest;

TEST(WavRender, TuneHasEveryNoteOnItsSampleAtItsPitch) {
  TempDir dir;
  ASSERT_EQ(RunProgram({BRAVOLT_WAV_PATH, dir / "tune.wav"}, nullptr), 0);
  std::string trace;
  ASSERT_EQ(RunProgram({TUNE_TRACE_PATH}, &trace), 0);
  Schedule schedule = ScheduleFromTrace(trace);
  ASSERT_EQ(schedule.units, 34560u);
  ASSERT_EQ(schedule.tones.size(), 152u);

  Wav wav = ReadWav(dir / "tune.wav");
  EXPECT_EQ(wav.rate, kRate);
  EXPECT_EQ(wav.channels, 1);
  EXPECT_EQ(wav.bits, 16);
  // 34,560 units at 48 kHz are 1,687,308.3 samples: the tune ends on sample 1,687,308.
  EXPECT_EQ(wav.samples.size(), SampleAt(34560));
  EXPECT_EQ(wav.samples.size(), 1687308u);

  std::vector<Stretch> stretches = SoundingStretches(wav.samples);
  ASSERT_EQ(stretches.size(), schedule.tones.size());
  double worst = 0;
  for (size_t i = 0; i < stretches.size(); ++i) {
    const ExpectedTone& tone = schedule.tones[i];
    EXPECT_EQ(stretches[i].start, tone.start) << "note " << i;
    EXPECT_EQ(stretches[i].end, tone.end) << "note " << i;
    double measured = SquareWaveFrequency(wav.samples, stretches[i].start, stretches[i].end);
    double expected = kTimerClock / tone.divisor;
    EXPECT_NEAR(measured, expected, 0.1) << "note " << i << ", divisor " << tone.divisor;
    worst = std::max(worst, std::abs(measured - expected));
  }
  std::printf("152 notes; worst pitch error %.4f Hz; %zu samples = %.4f s\n", worst, wav.samples.size(),
              double(wav.samples.size()) / kRate);
}

TEST(WavRender, NeedsExactlyOneFileName) {
  TempDir dir;
  EXPECT_EQ(RunProgram({BRAVOLT_WAV_PATH}, nullptr), 1);
  EXPECT_EQ(RunProgram({BRAVOLT_WAV_PATH, dir / "a.wav", dir / "b.wav"}, nullptr), 1);
  EXPECT_EQ(RunProgram({BRAVOLT_WAV_PATH, dir / "missing/a.wav"}, nullptr), 1);
}

}  // namespace
