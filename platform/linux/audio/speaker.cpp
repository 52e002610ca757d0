// SPDX-License-Identifier: MIT
// The five speaker operations on Linux: the tone generator and the speaker switch
// are a SquareWave, and a wait renders its time units of that wave into the output.
// The program logic calls the one-time set-up before any other operation. In a dry
// run the operations only add up the waits. The score (score.h) hears of the speaker
// switch and the waits, whichever the run.
#include "platform/speaker.h"

#include "platform/linux/audio/output.h"
#include "platform/linux/audio/score.h"
#include "platform/shared/square_wave.h"

namespace {

// Samples handed to the output at a time: about 21 ms at 48 kHz, short against the
// output's queue so that a long wait is fed in steps.
constexpr size_t kChunkSamples = 1024;

audio::SquareWave wave;
i16 chunk[kChunkSamples];

bool dryRun = false;
uint64_t dryRunUnits = 0;

}  // namespace

namespace audio {

void StartDryRun() {
  dryRun = true;
  dryRunUnits = 0;
}

uint64_t EndDryRun() {
  dryRun = false;
  return dryRunUnits;
}

}  // namespace audio

void SetUpSound() {
  if (dryRun) return;
  audio::OutputFormat format = audio::OpenOutput();
  wave = audio::StartWave(format.rate, format.amplitude);
}

void LoadToneDivisor(u16 divisor) {
  if (!dryRun) audio::SetDivisor(wave, divisor);
}

void ConnectSpeaker() {
  audio::ScoreSpeaker(true);
  if (!dryRun) audio::SetSounding(wave, true);
}

void DisconnectSpeaker() {
  audio::ScoreSpeaker(false);
  if (!dryRun) audio::SetSounding(wave, false);
}

void WaitTimeUnits(u16 units) {
  audio::ScoreWait(units);
  if (dryRun) {
    dryRunUnits += units;
    return;
  }
  audio::AddWait(wave, units);
  while (size_t count = audio::RenderSamples(wave, chunk, kChunkSamples)) audio::WriteOutput(chunk, count);
}
