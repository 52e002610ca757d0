// SPDX-License-Identifier: MIT
// The output the speaker's samples go to (see output.h): the choice the player made
// at start-up, between the audio device and a WAV file.
#include "platform/linux/audio/output.h"

#include "platform/linux/audio/sinks.h"
#include "platform/shared/square_wave.h"

namespace audio {
namespace {

OutputChoice choice;

}  // namespace

void ChooseOutput(const OutputChoice& chosen) { choice = chosen; }

OutputFormat OpenOutput() {
  if (choice.wavPath)
    OpenWav(choice.wavPath, choice.totalSamples);
  else
    OpenDevice(choice.progress, choice.totalSamples);
  return OutputFormat{kSampleRate, AmplitudeOfVolume(choice.volume)};
}

void WriteOutput(const i16* samples, size_t count) {
  if (choice.wavPath)
    WriteWav(samples, count);
  else
    WriteDevice(samples, count);
}

}  // namespace audio
