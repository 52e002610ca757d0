// SPDX-License-Identifier: MIT
// platform/findings.h on the simulated PC: every finding is recorded as it is told,
// with the count of sound operations before it, for the tests to compare.
#include "platform/findings.h"

#include "platform/sim/machine.h"

void TellFinding(FindingKind kind, u16 offset, u16 value) {
  sim::Machine& m = sim::Pc();
  m.findings.push_back({kind, offset, value, m.soundOps.size()});
}
