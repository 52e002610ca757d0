// SPDX-License-Identifier: MIT
// The notes of a run on Linux (platform/score.h). While the player lists them or
// writes them into a MIDI file (score_output.h), each note the interpreter tells of
// and each speaker operation (speaker.cpp) go to a line timer that times them into the
// lines of platform/shared/notes.h; while it plays or writes a WAV file, nowhere.
#pragma once

#include "platform/shared/notes.h"
#include "platform/types.h"

namespace audio {

// From now on the notes and the speaker's operations go to `timer`; null: nowhere.
void TimeLines(notes::LineTimer* timer);

// The speaker's operations, from speaker.cpp.
void ScoreSpeaker(bool on);
void ScoreWait(u16 units);

}  // namespace audio
