// SPDX-License-Identifier: MIT
// The findings: what the music-string interpreter tells the platform of the places
// where a text does not do what it seems to say. The interpreter itself rejects
// nothing and reports nothing: a symbol that is no command is skipped, a command
// whose number is missing or out of range does nothing, a note with a length out of
// range takes the current one, "M" uses up whatever symbol follows it. At each such
// place it tells the platform what happened and where, and then goes on exactly as
// it would have; what it plays does not change.
//
// A backend that checks music strings (the Linux bravolt --check, the site's strings
// box) turns the findings into messages (platform/shared/findings.h); the simulated
// PC records them for the tests; a backend that only plays does nothing with them.
// MS-DOS's build sees another view of this header, an empty inline function
// (platform/dos/include/platform/findings.h), so that BRAVOLT.COM is not a byte
// larger for the telling.
#pragma once

#include "platform/finding_kinds.h"

// What the interpreter found at `offset` (in bytes from 0 at the text's first byte),
// with the kind's value (finding_kinds.h). Told at the moment the interpreter has
// read what it found, so that the findings of one text come in the order of their
// offsets; a symbol or command that the text repeats is told each time.
void TellFinding(FindingKind kind, u16 offset, u16 value);
