// SPDX-License-Identifier: MIT
// The music's time unit, 1/54 of a BIOS tick: 65,536 / (1,193,182 x 54) s, as a
// fraction of a microsecond reduced by the common factor 4: 16,384,000,000 /
// 16,107,957 us, about 1,017.14 us. The square wave's samples, the MIDI file's times
// and the listing's milliseconds are all counted from it.
#pragma once

#include <stdint.h>

#include "platform/pc.h"

constexpr uint64_t kUnitMicrosecondsNumerator = uint64_t(kClocksPerTick) * 1000000 / 4;
constexpr uint64_t kUnitDenominator = uint64_t(kTimerClock) * kUnitsPerTick / 4;
static_assert(uint64_t(kTimerClock) * kUnitsPerTick % 4 == 0, "the factor 4 is common");
static_assert(kUnitMicrosecondsNumerator == 16384000000ull && kUnitDenominator == 16107957);
