// Where the rendered samples go: the audio device for bravolt, a WAV file for
// bravolt-wav. Each executable links exactly one implementation.
#pragma once

#include <stddef.h>

#include "platform/types.h"

namespace audio {

// Opens the output and returns its sample rate (mono, 16-bit). Registers the step
// that finishes the output (drains the device, completes the file) with
// lnx::AtEnd. Ends the program with a one-line message if there is no output.
u32 OpenOutput();

// Hands `count` samples to the output, in order. May sleep while the output holds
// as much as it should.
void WriteOutput(const i16* samples, size_t count);

}  // namespace audio
