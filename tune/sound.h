// SPDX-License-Identifier: MIT
// The sound layer of the tune player: turns "sound this frequency for so many time
// units" and "wait so many time units" into the five platform operations of the
// speaker (platform/speaker.h: one-time set-up, tone divisor, speaker on, speaker
// off, wait), which the player calls as they are. A time
// unit is 1/54 of the BIOS timer tick, about 1.0171 ms.
#pragma once

#include "platform/types.h"

// Whether the one-time set-up has been done in this run; ResetPlayer (music.h)
// starts the run over.
struct SoundLayerState {
  bool prepared = false;
};
extern SoundLayerState SoundState;

// Dividend of the tone divisor, floor(1,192,730 / frequency). It is not the timer's
// clock rate of 1,193,182 Hz; the divisors it gives are what the tune was made with.
constexpr u32 kDivisorDividend = 1192730;

// The lowest frequency that starts a tone; anything below (0 included) sounds nothing new.
constexpr u16 kLowestFrequency = 37;

// On its first call in a run: the platform's one-time set-up (the time unit is
// established, the tone generator put into square-wave mode). Later calls do nothing.
void PrepareSound();

// With a frequency of 37 Hz or more: sets the tone divisor and turns the speaker on;
// below that leaves both as they are, so a held tone goes on. Then waits |duration|
// time units. Then turns the speaker off if duration >= 0; a negative duration
// leaves the speaker sounding (a held note).
void SoundTone(u16 frequency, i16 duration);

// Waits |units| time units; 0 returns at once and a negative count waits its magnitude.
void Delay(i16 units);
