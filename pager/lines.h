// SPDX-License-Identifier: MIT
// Line stepping: moving a position in the TextBuffer by whole lines. The only notion
// of a line that movement and search use; there is no table of line starts, every
// step scans the bytes between the two positions.
//
// A line start is offset 0 or the position behind a CR (and behind an LF directly
// following that CR). The first end marker behind the end banner stands at a line
// start: the stepping treats it as one more, empty line.
#pragma once

#include "platform/types.h"

// The start of the n-th line below the line that holds `position` (n >= 1). When an
// end marker stands at or after `position` and before the n-th line end, the result
// is instead the start of the line directly above the line holding that marker.
u16 StepForward(u16 position, u16 count);

// The start of the line `count` lines above the line that holds `position` (count >=
// 0; 0 gives the start of its own line), or 0 when fewer lines lie above. Counts CRs
// only and does not look at end markers.
u16 StepBack(u16 position, u16 count);
