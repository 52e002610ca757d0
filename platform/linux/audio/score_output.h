// SPDX-License-Identifier: MIT
// The two views of a run's notes that the Linux bravolt writes instead of sound: the
// listing of --notes and the MIDI file (platform/shared/notes.h and midi.h). Each is
// made while the strings are played with the speaker in its dry run, so that nothing
// sounds and no device is opened.
#pragma once

#include <stdint.h>

#include "platform/types.h"

namespace audio {

// The listing on standard output: the header line, then each line as the run makes
// it. EndListing writes the last line and the rest of what is held back.
void StartListing();
void EndListing();

// The MIDI file of the run's notes, General MIDI's `program` (1 to 128). A run with
// `path` null counts the bytes of its track, which EndMidi returns; a run of the same
// strings with the path and that count writes the file ("-" standard output), the
// header first.
void StartMidi(const char* path, u8 program, uint64_t trackBytes);
uint64_t EndMidi();

}  // namespace audio
