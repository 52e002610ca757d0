// SPDX-License-Identifier: MIT
// The sound layer: frequencies become tone divisors, signed durations become waits
// and the hold rule, all on the five platform operations of platform/speaker.h.
#include "tune/sound.h"

#include "platform/speaker.h"

SoundLayerState SoundState;

// Every frequency that sounds gives a divisor that fits the 16-bit timer reload.
static_assert(kDivisorDividend / kLowestFrequency == 32235);
static_assert(kDivisorDividend / kLowestFrequency <= 0xFFFF);
static_assert(kDivisorDividend / 8372 == 142, "the highest pitch of the notation, B sharp of octave 6");

void PrepareSound() {
  if (SoundState.prepared) return;
  SetUpSound();
  SoundState.prepared = true;
}

void SoundTone(u16 frequency, i16 duration) {
  if (frequency >= kLowestFrequency) {
    LoadToneDivisor(u16(kDivisorDividend / frequency));
    ConnectSpeaker();
  }
  Delay(duration);
  if (duration >= 0) DisconnectSpeaker();
}

void Delay(i16 units) {
  if (units == 0) return;
  // The magnitude in 16 bits unsigned: -32,768 becomes 32,768, which u16 holds.
  u16 magnitude = units < 0 ? u16(0u - u16(units)) : u16(units);
  WaitTimeUnits(magnitude);
}
