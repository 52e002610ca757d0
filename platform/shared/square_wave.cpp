// SPDX-License-Identifier: MIT
// The square-wave renderer. The phase counter advances by the timer clock each
// sample, modulo divisor x rate, so its period is exactly rate x divisor / 1,193,182
// samples: the pitch is exact, with no accumulated rounding either.
#include "platform/shared/square_wave.h"

#include "platform/shared/time_unit.h"

namespace audio {
namespace {

// round(units x rate x 65,536 / (1,193,182 x 54)): the time unit in seconds
// (time_unit.h) times the rate.
constexpr u64 kGridNumerator = kUnitMicrosecondsNumerator / 1000000;
constexpr u64 kGridDenominator = kUnitDenominator;
static_assert(kUnitMicrosecondsNumerator % 1000000 == 0);

u64 CycleLength(const SquareWave& wave) { return u64(wave.divisor) * wave.rate; }

}  // namespace

u64 SampleAtUnits(u64 units, u32 rate) {
  u64 scaled = units * rate * kGridNumerator;
  return (scaled + kGridDenominator / 2) / kGridDenominator;
}

SquareWave StartWave(u32 rate, i16 amplitude) {
  SquareWave wave;
  wave.rate = rate;
  wave.amplitude = amplitude;
  return wave;
}

void SetDivisor(SquareWave& wave, u16 divisor) {
  u32 next = divisor == 0 ? 65536u : divisor;
  if (wave.sounding) wave.phase = wave.phase * next / wave.divisor;
  wave.divisor = next;
}

void SetSounding(SquareWave& wave, bool on) {
  if (on && !wave.sounding) wave.phase = 0;
  wave.sounding = on;
}

void AddWait(SquareWave& wave, u16 units) {
  wave.units += units;
  wave.samplesDue = SampleAtUnits(wave.units, wave.rate);
}

size_t RenderSamples(SquareWave& wave, i16* out, size_t capacity) {
  u64 due = wave.samplesDue - wave.samplesDone;
  size_t count = due < capacity ? size_t(due) : capacity;
  if (!wave.sounding) {
    for (size_t i = 0; i < count; ++i) out[i] = 0;
  } else {
    u64 cycle = CycleLength(wave);
    for (size_t i = 0; i < count; ++i) {
      out[i] = 2 * wave.phase < cycle ? wave.amplitude : i16(-wave.amplitude);
      wave.phase += kTimerClock;
      if (wave.phase >= cycle) wave.phase %= cycle;
    }
  }
  wave.samplesDone += count;
  return count;
}

}  // namespace audio
