// SPDX-License-Identifier: MIT
// The key loop: the pager's main loop, which moves the view (pager/page.h).
#pragma once

#include "platform/types.h"

// PC scan codes of the extended keys the pager acts on (each arrives behind a 00h).
constexpr u8 kScanF10 = 0x44;
constexpr u8 kScanHome = 0x47;
constexpr u8 kScanUp = 0x48;
constexpr u8 kScanPgUp = 0x49;
constexpr u8 kScanLeft = 0x4B;
constexpr u8 kScanRight = 0x4D;
constexpr u8 kScanEnd = 0x4F;
constexpr u8 kScanDown = 0x50;
constexpr u8 kScanPgDn = 0x51;
constexpr u8 kKeyEsc = 0x1B;
constexpr u8 kKeySlash = 0x2F;

constexpr u16 kPageLines = 23;

// Reads keys and acts on them until Esc (Quit) or a break ends the program.
[[noreturn]] void RunKeyLoop();
