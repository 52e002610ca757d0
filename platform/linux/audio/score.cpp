// SPDX-License-Identifier: MIT
// platform/score.h on Linux: the notes and the speaker's operations to the follower
// of the listing or the MIDI file, when there is one (see score.h).
#include "platform/linux/audio/score.h"

#include "platform/score.h"

namespace {

notes::Follower* following = nullptr;

}  // namespace

namespace audio {

void FollowNotes(notes::Follower* follower) { following = follower; }

void ScoreSpeaker(bool on) {
  if (following) notes::Speaker(*following, on);
}

void ScoreWait(u16 units) {
  if (following) notes::Wait(*following, units);
}

}  // namespace audio

void NotePlayed(const PlayedNote& note) {
  if (following) notes::Tell(*following, note);
}
