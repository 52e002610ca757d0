// SPDX-License-Identifier: MIT
// The memory of platform/memory.h as plain arrays, for the backends with a flat
// address space (flat_memory.cpp implements memory.h for them).
#pragma once

#include "platform/types.h"

// The text buffer's bytes from `offset` to its end, for reading a file straight
// into it.
u8* FlatTextBuffer(u16 offset);
