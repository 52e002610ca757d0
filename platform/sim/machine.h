// SPDX-License-Identifier: MIT
// What the simulated PC's backend files share with its machine model and run
// control; tests and tools include sim.h alone.
#pragma once

#include "platform/pc.h"
#include "platform/sim/sim.h"

namespace sim {

constexpr u16 kPspSegment = 0x0191;   // where DOSBox loads a .COM

enum Jump { kExit = 1, kKeysOut = 2 };

// Ends the current run (back into sim::Run).
[[noreturn]] void Stop(Jump how);

// The next key byte, or the end of the run when none is left.
u8 TakeKey();

// The cell of the visible screen at row, column, or null outside it.
Cell* VisibleCell(u8 row, u8 column);

}  // namespace sim
