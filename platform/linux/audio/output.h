// SPDX-License-Identifier: MIT
// Where the speaker's samples go (the audio device, or a WAV file), and the
// speaker's dry run, which counts the time units of a piece without sounding it.
// The player (player.h) chooses the output at start-up; the speaker (speaker.cpp)
// opens it and writes to it. output.cpp keeps the choice; sinks.h are the two
// outputs themselves.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/types.h"

namespace audio {

// What the output takes: mono 16-bit samples at `rate` a second, the square wave's
// high half at `amplitude`.
struct OutputFormat {
  u32 rate;
  i16 amplitude;
};

// What the player chose: a WAV file (`wavPath`, "-" for standard output) or, with
// none, the audio device, with a progress line where `progress` is set; the
// loudness 0 to 100; and how many samples the piece lasts, for the progress line and
// the WAV header.
struct OutputChoice {
  const char* wavPath;
  bool progress;
  u8 volume;
  uint64_t totalSamples;
};
void ChooseOutput(const OutputChoice& chosen);

// Opens the output chosen at start-up and returns its format. Registers the step
// that finishes the output (drains the device, completes the file) with
// lnx::AtEnd. Ends the program with a one-line message if there is no output.
OutputFormat OpenOutput();

// Hands `count` samples to the output, in order. May sleep while the output holds
// as much as it should.
void WriteOutput(const i16* samples, size_t count);

// From StartDryRun to EndDryRun the speaker operations only count the time units
// waited: nothing is opened, rendered or heard. EndDryRun returns the count, and
// the speaker is as it was before the dry run (not yet set up).
void StartDryRun();
uint64_t EndDryRun();

}  // namespace audio
