// SPDX-License-Identifier: MIT
// The module of the page's audio worklet: the speaker operations the logic wrote
// down (speaker.cpp) played through the square wave the Linux player uses, on the
// same sample grid, so that every sample equals the Linux render's.
#include "platform/types.h"
#include "platform/web/web.h"
#include "platform/shared/square_wave.h"

namespace {

constexpr u32 kOperationRoom = 1u << 19;
constexpr u32 kBlock = 128;   // a render quantum of Web Audio

enum : u32 { kSetUp = 1, kDivisor = 2, kOn = 3, kOff = 4, kWait = 5 };

struct Player {
  u32 list[kOperationRoom];
  u32 count;
  u32 next;
  audio::SquareWave wave;
  i16 block[kBlock];
};
Player player;

}  // namespace

WEB_EXPORT(player_operations) u32* PlayerOperations() { return player.list; }
WEB_EXPORT(player_room) u32 PlayerRoom() { return kOperationRoom; }
WEB_EXPORT(player_block) i16* PlayerBlock() { return player.block; }

WEB_EXPORT(player_start) void PlayerStart(u32 rate, u32 count) {
  player.count = count < kOperationRoom ? count : kOperationRoom;
  player.next = 0;
  player.wave = audio::StartWave(rate);
}

// Renders the next samples into the block: up to `capacity` (at most 128), fewer
// only at the end of the operations. Operations between waits act at once, as the
// speaker operations do on Linux.
WEB_EXPORT(player_render) u32 PlayerRender(u32 capacity) {
  if (capacity > kBlock) capacity = kBlock;
  u32 done = 0;
  while (done < capacity) {
    done += u32(audio::RenderSamples(player.wave, player.block + done, capacity - done));
    if (done == capacity) break;
    if (player.next == player.count) break;
    u32 op = player.list[player.next++];
    u32 value = op & 0xFFFF;
    switch (op >> 16) {
      case kDivisor: audio::SetDivisor(player.wave, u16(value)); break;
      case kOn: audio::SetSounding(player.wave, true); break;
      case kOff: audio::SetSounding(player.wave, false); break;
      case kWait: audio::AddWait(player.wave, u16(value)); break;
      default: break;
    }
  }
  return done;
}

WEB_EXPORT(player_samples_done) double PlayerSamplesDone() { return double(player.wave.samplesDone); }

// The sample at which `units` time units end, for the length of the whole tune.
WEB_EXPORT(player_sample_at_units) double PlayerSampleAtUnits(double units, u32 rate) {
  return double(audio::SampleAtUnits(audio::u64(units), rate));
}
