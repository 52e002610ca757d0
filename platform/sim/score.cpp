// SPDX-License-Identifier: MIT
// platform/score.h on the simulated PC: every note, rest and pause is recorded with
// the place in the speaker operations where it begins, and timed into the lines of
// the listing (the line timer is told of the speaker's operations by speaker.cpp).
#include "platform/score.h"

#include "platform/sim/machine.h"

using sim::Pc;

void NotePlayed(const PlayedNote& note) {
  sim::Machine& m = Pc();
  m.told.push_back({note, m.soundOps.size()});
  m.lineTimer.done = [](void*, const notes::Line& line) { Pc().lines.push_back(line); };
  notes::Tell(m.lineTimer, note);
}
