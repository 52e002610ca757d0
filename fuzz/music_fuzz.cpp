// SPDX-License-Identifier: MIT
// libFuzzer target: the music-string interpreter on the simulated PC. The input is cut
// into up to eight music strings that are played one after another with one
// PlayState, as the tune program plays its strings. Each string is handed over in a
// heap block of exactly its length, so AddressSanitizer reports any read behind its
// last character. After every string the sound that was asked of the speaker is
// checked; a broken promise aborts with a message.
//
// Input layout: the strings one after another, each ended by the two bytes FFh 00h
// (an FFh followed by anything else is an ordinary character); the last string needs
// no ending.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/sim/sim.h"
#include "tune/music.h"
#include "tune/sound.h"

namespace {

constexpr size_t kMaxStrings = 8;
constexpr unsigned long kLongestWait = 7680;   // a whole note at tempo 32
constexpr unsigned long kLowestDivisor = 142;  // 8,372 Hz, B sharp of octave 6
constexpr unsigned long kHighestDivisor = 32235;  // 37 Hz, the lowest that sounds
constexpr u8 kSpeakerBits = 0x03;
constexpr u8 kOtherPort61Bits = 0x30;  // what the simulated PC holds in bits 2-7

[[noreturn]] void Broken(const char* what, unsigned long detail) {
  std::fprintf(stderr, "music invariant broken: %s (%lu)\n", what, detail);
  std::abort();
}

// The number behind `prefix` in a sound operation such as "wait 448".
unsigned long NumberAfter(const std::string& op, const char* prefix) {
  return std::strtoul(op.c_str() + std::strlen(prefix), nullptr, 10);
}

// Checks the sound operations from `first` on: every wait and divisor in its range,
// a divisor only ever followed by the speaker being turned on, and the one-time
// set-up only as the very first operation of the run.
void CheckSoundOps(size_t first) {
  const std::vector<std::string>& ops = sim::Pc().soundOps;
  for (size_t i = first; i < ops.size(); ++i) {
    const std::string& op = ops[i];
    if (op.rfind("wait ", 0) == 0) {
      unsigned long units = NumberAfter(op, "wait ");
      if (units == 0 || units > kLongestWait) Broken("wait out of range", units);
    } else if (op.rfind("divisor ", 0) == 0) {
      unsigned long divisor = NumberAfter(op, "divisor ");
      if (divisor < kLowestDivisor || divisor > kHighestDivisor) Broken("divisor out of range", divisor);
      if (i + 1 >= ops.size() || ops[i + 1] != "on") Broken("divisor not followed by the speaker turned on", i);
    } else if (op == "setup") {
      if (i != 0) Broken("sound set up again", i);
    } else if (op != "on" && op != "off") {
      Broken("unknown sound operation", i);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sim::Reset(sim::Config{});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A fresh speaker, sound record, score and findings on the one machine (a whole new
  // machine per input would cost more than the interpretation itself).
  sim::Machine& machine = sim::Pc();
  machine.soundOps.clear();
  machine.portWrites.clear();
  machine.port61 = kOtherPort61Bits;
  machine.setupCalls = 0;
  machine.told.clear();
  machine.lines.clear();
  machine.findings.clear();
  machine.lineTimer = notes::LineTimer{};
  ResetPlayer();

  size_t start = 0;
  for (size_t played = 0; played < kMaxStrings && start <= size; ++played) {
    size_t end = start;
    while (end < size && !(data[end] == 0xFF && end + 1 < size && data[end + 1] == 0x00)) ++end;

    // Exactly the string's bytes, nothing behind them.
    size_t length = end - start;
    std::unique_ptr<char[]> text(new char[length > 0 ? length : 1]);
    if (length > 0) std::memcpy(text.get(), data + start, length);
    size_t opsBefore = sim::Pc().soundOps.size();
    PlayMusic(MusicString{u16(length), length > 0 ? text.get() : text.get() + 1});

    const sim::Machine& pc = sim::Pc();
    if (pc.setupCalls != 1) Broken("sound set-up not done exactly once", pc.setupCalls);
    CheckSoundOps(opsBefore);
    if ((pc.port61 & ~kSpeakerBits) != kOtherPort61Bits) Broken("port 61h bits 2-7 changed", pc.port61);
    if (length > 0 && (pc.port61 & kSpeakerBits) != 0) Broken("speaker left on at the end of a string", pc.port61);
    if (length == 0 && pc.soundOps.size() != opsBefore + (played == 0 ? 1 : 0)) {
      Broken("an empty string touched the speaker", pc.soundOps.size() - opsBefore);
    }
    if (PlayState.tempo < 32 || PlayState.tempo > 999) Broken("tempo out of range", PlayState.tempo);
    if (PlayState.noteLength < 1 || PlayState.noteLength > 64) Broken("note length out of range", PlayState.noteLength);
    if (PlayState.articulation < 6 || PlayState.articulation > 8) Broken("articulation out of range", PlayState.articulation);
    if (PlayState.octaveShift > 6) Broken("octave out of range", PlayState.octaveShift);

    if (end >= size) break;
    start = end + 2;
  }
  return 0;
}
