// SPDX-License-Identifier: MIT
// platform/speaker.h on the simulated PC: the timer and speaker ports, recorded, and
// the speaker's state and waits told to the score's line timer (score.cpp).
#include "platform/speaker.h"

#include <string>

#include "platform/sim/machine.h"

using sim::Pc;

void SetUpSound() {
  sim::Machine& m = Pc();
  ++m.setupCalls;
  m.soundOps.push_back("setup");
  m.portWrites.push_back({0x43, 0xB6});
}

void LoadToneDivisor(u16 divisor) {
  sim::Machine& m = Pc();
  m.soundOps.push_back("divisor " + std::to_string(divisor));
  m.portWrites.push_back({0x42, u8(divisor)});
  m.portWrites.push_back({0x42, u8(divisor >> 8)});
}

void ConnectSpeaker() {
  sim::Machine& m = Pc();
  m.port61 |= 0x03;
  m.soundOps.push_back("on");
  m.portWrites.push_back({0x61, m.port61});
  notes::Speaker(m.lineTimer, true);
}

void DisconnectSpeaker() {
  sim::Machine& m = Pc();
  m.port61 &= u8(~0x03);
  m.soundOps.push_back("off");
  m.portWrites.push_back({0x61, m.port61});
  notes::Speaker(m.lineTimer, false);
}

void WaitTimeUnits(u16 units) {
  if (units > 0) Pc().soundOps.push_back("wait " + std::to_string(units));
  notes::Wait(Pc().lineTimer, units);
}
