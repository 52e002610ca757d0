// SPDX-License-Identifier: MIT
// Fixed-width integer names used by the program logic and every platform backend.
// The programs were made for a 16-bit machine: offsets, counts and most arithmetic
// are 16-bit unsigned, and the names below say so at every use.
#pragma once

#include <stdint.h>

using u8 = uint8_t;
using u16 = uint16_t;
using u32 = uint32_t;
using i16 = int16_t;
