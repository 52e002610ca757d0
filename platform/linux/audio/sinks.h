// SPDX-License-Identifier: MIT
// The two outputs of the Linux player: the audio device (through SDL2) and a WAV
// file. The player's start-up picks one; both take the same 48 kHz samples.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/types.h"

namespace audio {

constexpr u32 kSampleRate = 48000;

// The audio device. With `progress`, and standard error a terminal in the
// foreground, one line on standard error shows the time played of
// `totalSamples`, and is erased at the end.
void OpenDevice(bool progress, uint64_t totalSamples);
void WriteDevice(const i16* samples, size_t count);

// A WAV file of `totalSamples` samples (mono, 16-bit, 48 kHz), named `path`, or
// standard output for "-". The header is written first, with the final sizes, so
// the file can go down a pipe.
void OpenWav(const char* path, uint64_t totalSamples);
void WriteWav(const i16* samples, size_t count);

}  // namespace audio
