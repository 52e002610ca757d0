// SPDX-License-Identifier: MIT
// bravolt --check: the music strings read by the logic's own interpreter, as they
// would be played but with the speaker in its dry run (nothing sounds, no device is
// opened), and one line on standard output for each finding it tells of
// (platform/findings.h):
//
//   string N:COLUMN: MESSAGE
//
// N counts the strings checked from 1, COLUMN the bytes of that string from 1 at the
// first byte of the command concerned (for a skipped symbol, the symbol itself), and
// MESSAGE is the finding's (platform/shared/findings.h), a symbol of the text in it
// quoted as a shell word.
#pragma once

#include <stddef.h>

#include "tune/music.h"

namespace audio {

void StartCheck();
// Plays `music`, the `number`th string checked, with the PlayState the strings
// before it left, and writes its findings.
void CheckString(size_t number, MusicString music);
// Writes what is held back; whether anything was found.
bool EndCheck();

}  // namespace audio
