// SPDX-License-Identifier: MIT
// The PC speaker and the timer behind it: timer channel 2 makes a square wave, the
// speaker bits of port 61h connect it, and time is counted in time units (1/54 of
// the BIOS timer tick). Backends without this hardware provide the same promises.
#pragma once

#include "platform/types.h"

// One-time set-up: the time unit is known and timer channel 2 is in square-wave
// (tone) mode, ready to take a divisor (on the PC: control word B6h to port 43h).
void SetUpSound();

// From now on the tone generator's square wave has 1,193,182 / divisor Hz (port 42h,
// low byte then high byte). Makes no sound by itself; a sounding speaker changes
// pitch at once.
void LoadToneDivisor(u16 divisor);

// The tone generator is heard from now on (port 61h bits 0 and 1 set, the others kept).
void ConnectSpeaker();

// Silence from now on (port 61h bits 0 and 1 cleared, the others kept).
void DisconnectSpeaker();

// Returns after `units` time units; 0 returns at once.
void WaitTimeUnits(u16 units);
