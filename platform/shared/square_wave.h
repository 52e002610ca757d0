// SPDX-License-Identifier: MIT
// The PC speaker as a sample stream: a square wave of 1,193,182 / divisor Hz that
// the speaker bits switch on and off, rendered sample by sample on a clock of time
// units. Both sound outputs (the audio device and WAV files) are fed by it, so what
// is heard and what the tests analyse are the same samples.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/pc.h"
#include "platform/types.h"

namespace audio {

using u64 = uint64_t;

// The loudness, 0 to 100, as a sample value of the wave's high half (the low half
// is its negative; silence is exact zeros): round(32,767 x (volume / 100)^3), in
// integers. The cube is the scale of the desktop's volume controls (PulseAudio's,
// ALSA's mixer), where equal steps sound about equally large: volume 50 is 4,096,
// -18 dBFS, and 100 is full scale. A square wave's level is its peak, so it sounds
// louder than music peaking at the same level.
constexpr u8 kLoudestVolume = 100;
constexpr i16 AmplitudeOfVolume(u8 volume) {
  u64 v = volume > kLoudestVolume ? kLoudestVolume : volume;
  return i16((32767 * v * v * v + 500000) / 1000000);
}

// The volume when none is chosen: 50, -18 dBFS, about the loudness of ordinary
// broadcast and streamed sound (the full-scale 100 would be painful; an amplitude
// of 8,192, -12 dBFS, is volume 63).
constexpr u8 kDefaultVolume = 50;
constexpr i16 kAmplitude = AmplitudeOfVolume(kDefaultVolume);
static_assert(kAmplitude == 4096 && AmplitudeOfVolume(100) == 32767 && AmplitudeOfVolume(0) == 0);

// The sample at which a clock of `units` time units from the start falls, at `rate`
// samples a second: round(units x rate x 65,536 / (1,193,182 x 54)), in exact
// integer arithmetic. Every wait ends on this grid, so rounding never accumulates.
// 64 bits hold the products for more than 100 days of time units at 48 kHz.
u64 SampleAtUnits(u64 units, u32 rate);

// The tone generator, the speaker switch and the clock.
struct SquareWave {
  u32 rate = 0;            // samples a second
  i16 amplitude = kAmplitude;  // the high half's sample value
  u32 divisor = 65536;     // timer reload; 0 written counts as 65,536, as on the PC
  bool sounding = false;   // the speaker bits are on
  u64 phase = 0;           // position in the cycle, 0 to divisor x rate - 1; high in the first half
  u64 units = 0;           // time units waited so far
  u64 samplesDone = 0;     // samples rendered so far
  u64 samplesDue = 0;      // the sample at which the current wait ends
};

// A wave at `rate` samples a second with the high half at `amplitude`, silent, at time 0.
SquareWave StartWave(u32 rate, i16 amplitude = kAmplitude);

// A new divisor. While sounding, the phase is rescaled to the same fraction of the
// new cycle, so a held tone changes pitch without a jump in the wave.
void SetDivisor(SquareWave& wave, u16 divisor);

// The speaker on or off. Turning it on from off starts a cycle at its high half,
// as the timer's gate does; turning on what is already on changes nothing.
void SetSounding(SquareWave& wave, bool on);

// Advances the clock by `units` time units; the samples up to the new clock are
// then due for rendering.
void AddWait(SquareWave& wave, u16 units);

// Renders up to `capacity` of the samples that are due into `out` and returns how
// many; 0 when the clock is reached.
size_t RenderSamples(SquareWave& wave, i16* out, size_t capacity);

}  // namespace audio
