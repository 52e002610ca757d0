// SPDX-License-Identifier: MIT
// The PC speaker and its time base on a real PC: timer channel 2 (ports 42h, 43h)
// makes the square wave, port 61h connects it to the speaker, and time is counted
// by a busy loop calibrated against the BIOS timer tick.
//
// The BIOS's timer interrupt advances the tick count at 0040:006Ch 18.2 times a
// second. SetUpSound counts how many turns of a small loop fit into one tick; a time
// unit is 1/54 of a tick, so that count / 54 turns of a loop of the same make-up
// take one time unit. Both loops are in assembly so that their make-up is fixed: each
// turn compares the tick byte in memory and counts a 32-bit register (the count of
// one tick exceeds 16 bits on a fast processor).
#include "platform/speaker.h"

#include "platform/pc.h"

namespace {

constexpr u16 kBiosDataSegment = 0x40;
constexpr u16 kTickLowByte = 0x6C;     // low byte of the BIOS tick count

constexpr u8 kTimerControlPort = 0x43;
constexpr u8 kTimer2Port = 0x42;
constexpr u8 kSpeakerPort = 0x61;
constexpr u8 kTimer2SquareWave = 0xB6;   // channel 2, low then high byte, mode 3, binary
constexpr u8 kSpeakerBits = 0x03;        // bit 0 timer 2 gate, bit 1 speaker data

u32 TurnsPerUnit = 0;

u8 ReadPort(u8 port) {
  u8 value;
  asm volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
  return value;
}

void WritePort(u8 port, u8 value) { asm volatile("outb %0, %1" : : "a"(value), "Nd"(port)); }

// Waits for the tick byte to change, then counts turns of the loop until it changes
// again: the number of turns in one whole tick.
u32 CountTurnsInTick() {
  u32 turns;
  asm volatile(
      "pushw %%es\n\t"
      "movw %[bios], %%es\n\t"
      "movb %%es:%c[tick], %%dl\n"
      "1:\n\t"
      "cmpb %%es:%c[tick], %%dl\n\t"
      "je 1b\n\t"
      "movb %%es:%c[tick], %%dl\n\t"
      "xorl %[turns], %[turns]\n"
      "2:\n\t"
      "incl %[turns]\n\t"
      "cmpb %%es:%c[tick], %%dl\n\t"
      "je 2b\n\t"
      "popw %%es"
      : [turns] "=&c"(turns)
      : [bios] "r"(kBiosDataSegment), [tick] "i"(kTickLowByte)
      : "dx", "memory", "cc");
  return turns;
}

// Runs `high` * 2^32 + `low` turns of a loop with the make-up of the counting loop:
// one compare of the tick byte in memory, one 32-bit decrement and its test.
void RunTurns(u32 low, u32 high) {
  if (low == 0) {
    if (high == 0) return;
    --high;  // the first pass then runs 2^32 turns
  }
  asm volatile(
      "pushw %%es\n\t"
      "movw %[bios], %%es\n"
      "1:\n\t"
      "cmpb %%es:%c[tick], %%al\n\t"
      "decl %[low]\n\t"
      "jnz 1b\n\t"
      "subl $1, %[high]\n\t"
      "jnc 1b\n\t"
      "popw %%es"
      : [low] "+c"(low), [high] "+d"(high)
      : [bios] "r"(kBiosDataSegment), [tick] "i"(kTickLowByte)
      : "ax", "memory", "cc");
}

}  // namespace

void SetUpSound() {
  TurnsPerUnit = CountTurnsInTick() / kUnitsPerTick;
  WritePort(kTimerControlPort, kTimer2SquareWave);
}

void LoadToneDivisor(u16 divisor) {
  WritePort(kTimer2Port, u8(divisor));
  WritePort(kTimer2Port, u8(divisor >> 8));
}

void ConnectSpeaker() { WritePort(kSpeakerPort, u8(ReadPort(kSpeakerPort) | kSpeakerBits)); }

void DisconnectSpeaker() { WritePort(kSpeakerPort, u8(ReadPort(kSpeakerPort) & ~kSpeakerBits)); }

void WaitTimeUnits(u16 units) {
  unsigned long long turns = (unsigned long long)TurnsPerUnit * units;
  RunTurns(u32(turns), u32(turns >> 32));
}
