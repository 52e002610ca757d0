// SPDX-License-Identifier: MIT
// Helpers shared by the MS-DOS backend's sources.
#pragma once

#include "platform/types.h"

// The 16-bit offset of an object in the program's own segment. The compiled code
// uses 32-bit pointers whose high word is zero, so the low word is the offset that
// DOS and the BIOS take in DX or DI.
inline u16 NearOffset(const void* object) { return u16(reinterpret_cast<u32>(object)); }
