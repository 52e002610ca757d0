// SPDX-License-Identifier: MIT
// platform/findings.h as the MS-DOS build sees it: BRAVOLT.COM only plays, so what
// the interpreter finds goes nowhere. The build puts platform/dos/include/ before the
// source tree on the logic's include path, so that the interpreter's include of
// platform/findings.h comes here and the telling is an empty inline function. The
// compiler drops each call, and what the interpreter computes only to tell it, before
// it shapes the code: BRAVOLT.COM keeps its size (an empty function in a file of its
// own, removed only at link time, would leave the code around the calls in the shape
// it had with them, a few bytes larger).
#pragma once

#include "platform/finding_kinds.h"

inline void TellFinding(FindingKind, u16, u16) {}
