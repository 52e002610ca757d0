// SPDX-License-Identifier: MIT
// The PC speaker in the browser: the five speaker operations are written down in
// order, as the logic makes them, and the page's audio worklet renders them into
// samples with the square wave of the Linux player (wave_player.cpp). The logic's
// time is the sample clock of that rendering, so a wait returns at once here and
// lasts exactly its time units in what is heard. The score (score.cpp) hears of the
// speaker switch and the waits too.
#include "platform/speaker.h"

#include "platform/web/web.h"

namespace {

// Room for the operations of the longest music string (64 KiB of notes, five
// operations each) and more.
constexpr u32 kOperationRoom = 1u << 19;

struct Operations {
  u32 list[kOperationRoom];   // kind << 16 | value
  u32 count;
  bool overflow;              // operations were dropped at the end
  double units;               // time units of all the waits written down
};
Operations operations;

void Write(u32 kind, u32 value) {
  if (operations.count == kOperationRoom) {
    operations.overflow = true;
    return;
  }
  operations.list[operations.count++] = kind << 16 | value;
}

}  // namespace

// The operation kinds, as the worklet reads them.
enum : u32 { kSetUp = 1, kDivisor = 2, kOn = 3, kOff = 4, kWait = 5 };

WEB_EXPORT(sound_operations) const u32* SoundOperations() { return operations.list; }
WEB_EXPORT(sound_operation_count) u32 SoundOperationCount() { return operations.count; }
WEB_EXPORT(sound_overflow) bool SoundOverflow() { return operations.overflow; }
WEB_EXPORT(sound_units) double SoundUnits() { return operations.units; }

void SetUpSound() { Write(kSetUp, 0); }

void LoadToneDivisor(u16 divisor) { Write(kDivisor, divisor); }

void ConnectSpeaker() {
  web::ScoreSpeaker(true);
  Write(kOn, 0);
}

void DisconnectSpeaker() {
  web::ScoreSpeaker(false);
  Write(kOff, 0);
}

void WaitTimeUnits(u16 units) {
  web::ScoreWait(units);
  if (units == 0) return;
  if (!operations.overflow) operations.units += units;
  Write(kWait, units);
}
