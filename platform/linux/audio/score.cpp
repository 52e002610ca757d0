// SPDX-License-Identifier: MIT
// platform/score.h on Linux: the notes and the speaker's operations to the line timer
// of the listing or the MIDI file, when there is one (see score.h).
#include "platform/linux/audio/score.h"

#include "platform/score.h"

namespace {

notes::LineTimer* lineTimer = nullptr;

}  // namespace

namespace audio {

void TimeLines(notes::LineTimer* timer) { lineTimer = timer; }

void ScoreSpeaker(bool on) {
  if (lineTimer) notes::Speaker(*lineTimer, on);
}

void ScoreWait(u16 units) {
  if (lineTimer) notes::Wait(*lineTimer, units);
}

}  // namespace audio

void NotePlayed(const PlayedNote& note) {
  if (lineTimer) notes::Tell(*lineTimer, note);
}
