// The key loop: the pager's main loop, which owns the view.
#pragma once

#include "platform/types.h"

// Offset of the line shown on row 0: always a line start (which may be the end
// marker behind the end banner).
extern u16 PageTop;

// Leading characters of every line left out by the page drawing; wraps from 65535 to 0.
extern u16 HorizontalOffset;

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
