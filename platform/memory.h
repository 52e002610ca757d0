// SPDX-License-Identifier: MIT
// The memory behind the program, as the pager lays it out at start-up: the shadow
// screen, the stack and the 64 KiB text buffer. Positions are 16-byte paragraphs as
// on the PC; on MS-DOS the text buffer is a segment of its own, elsewhere an array.
#pragma once

#include "platform/types.h"

// The first paragraph behind the program's own code and data.
u16 ProgramEnd();

// Memory of the program's own data segment that starts at `paragraph` (which lies
// behind ProgramEnd), for the shadow screen.
void* NearMemory(u16 paragraph);

// Moves the stack so that it ends just below `paragraph`, then calls `next`, which
// never returns.
[[noreturn]] void RunOnStack(u16 paragraph, void (*next)());

// Makes the text buffer start at `paragraph`: TextByte and SetTextByte address it.
void PlaceTextBuffer(u16 paragraph);

// One byte of the text buffer at a 16-bit offset.
u8 TextByte(u16 offset);
void SetTextByte(u16 offset, u8 value);
