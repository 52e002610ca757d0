// SPDX-License-Identifier: MIT
// The facts of the IBM PC that the logic and every backend share, each said once:
// the rows of the pager's screen, what the pager lays out in memory behind its
// program, the display that bits 4-5 of the equipment word name, the video memories
// and which of them the display shows, what a mode set leaves, the timer, and the
// keyboard's scan codes and bytes.
#pragma once

#include "platform/types.h"

// ---- The screen's rows ------------------------------------------------------------

constexpr u16 kScreenRows = 25;
constexpr u16 kTextRows = 23;    // rows 0 to 22 show the text
constexpr u16 kPromptRow = 23;   // the search prompt, its echo and "Searching"
constexpr u16 kMessageRow = 24;  // the hint and "Not Found!"
constexpr u16 kWideColumns = 80;
constexpr u16 kNarrowColumns = 40;

// ---- Memory behind the program ------------------------------------------------------

// From the first paragraph behind the program: the shadow screen (only where the
// display is shadowed), the stack, then the text buffer, which needs room at least
// for the bytes it keeps free of the file.
constexpr u16 kShadowCells = kWideColumns * kScreenRows;
constexpr u16 kShadowParagraphs = kShadowCells * 2 / 16;  // 4,000 bytes
constexpr u16 kStackBytes = 512;
constexpr u16 kStackParagraphs = kStackBytes / 16;
// The text buffer's bytes that are no part of the file: the top banner (41), a CR
// that loading may add (1) and the end banner with its two end markers (25).
constexpr u16 kReservedTextBytes = 67;
constexpr u16 kLeastBufferParagraphs = (kReservedTextBytes + 15) / 16;
static_assert(kShadowCells * 2 % 16 == 0, "the shadow screen fills whole paragraphs");

// ---- The display in the equipment word (INT 11h) ------------------------------------

// Bits 4-5: 00 EGA or VGA (80 x 25 colour), 01 40 x 25 colour, 10 80 x 25 colour,
// 11 80 x 25 monochrome.
constexpr u16 kEquipmentDisplayMask = 0x30;
constexpr u8 kDisplayEgaVga = 0b00;
constexpr u8 kDisplayColour40 = 0b01;
constexpr u8 kDisplayColour80 = 0b10;
constexpr u8 kDisplayMono = 0b11;
constexpr u8 DisplayBits(u16 equipmentWord) { return u8((equipmentWord & kEquipmentDisplayMask) >> 4); }
constexpr bool IsMonochrome(u16 equipmentWord) { return DisplayBits(equipmentWord) == kDisplayMono; }
constexpr bool IsNarrow(u16 equipmentWord) { return DisplayBits(equipmentWord) == kDisplayColour40; }
// The 80-column colour displays, which the pager draws through a shadow screen.
constexpr bool IsShadowed(u16 equipmentWord) {
  return DisplayBits(equipmentWord) == kDisplayEgaVga || DisplayBits(equipmentWord) == kDisplayColour80;
}
constexpr u16 ColumnsOf(u16 equipmentWord) { return IsNarrow(equipmentWord) ? kNarrowColumns : kWideColumns; }
// The equipment word's display bits for a display (00 to 11), the rest 0.
constexpr u16 EquipmentWordOf(u8 displayBits) { return u16(displayBits << 4) & kEquipmentDisplayMask; }

// ---- Video memory -----------------------------------------------------------------

constexpr u16 kColourSegment = 0xB800;
constexpr u16 kMonoSegment = 0xB000;
constexpr u16 kColourMemoryCells = 16384 / 2;  // 16 KiB of colour text memory at B800h
constexpr u16 kMonoMemoryCells = 4096 / 2;     // 4 KiB of monochrome text memory at B000h
static_assert(kWideColumns * kScreenRows <= kMonoMemoryCells, "page 0 fits in either video memory");

// What a mode set (INT 10h, AH 00h) leaves: every cell a blank in light grey on
// black, and the cursor two scan lines high at the foot of the cell (start 6, end 7).
constexpr u16 kModeSetBlank = 0x0720;
constexpr u16 kModeSetCursorShape = 0x0607;

// Whether the display shows the monochrome memory at B000h: when it is the one
// selected, or before any is selected, when the equipment word names a monochrome
// display. Otherwise it shows the colour memory at B800h.
constexpr bool MonoMemoryShows(u16 selectedSegment, u16 equipmentWord) {
  return selectedSegment == kMonoSegment || (selectedSegment == 0 && IsMonochrome(equipmentWord));
}

// ---- The timer -------------------------------------------------------------------

// The timer chip's input clock, the BIOS tick (the count of channel 0, which
// interrupt 08h counts, about 18.2 a second), and the music's time unit, 1/54 of a
// tick (about 1.0171 ms; platform/shared/time_unit.h has it as a fraction).
constexpr u32 kTimerClock = 1193182;  // Hz
constexpr u32 kClocksPerTick = 65536;
constexpr u32 kUnitsPerTick = 54;

// ---- Scan codes ----------------------------------------------------------------

// The PC's scan codes of the keys that are no character, as INT 16h gives them (AL 00h,
// AH the code). The cursor and editing keys give the same code with Shift as without;
// Ctrl and Alt give codes of their own.
constexpr u8 kScanF10 = 0x44;
constexpr u8 kScanHome = 0x47;
constexpr u8 kScanUp = 0x48;
constexpr u8 kScanPgUp = 0x49;
constexpr u8 kScanLeft = 0x4B;
constexpr u8 kScanKeypadFive = 0x4C;
constexpr u8 kScanRight = 0x4D;
constexpr u8 kScanEnd = 0x4F;
constexpr u8 kScanDown = 0x50;
constexpr u8 kScanPgDn = 0x51;
constexpr u8 kScanIns = 0x52;
constexpr u8 kScanDel = 0x53;
constexpr u8 kScanShiftTab = 0x0F;
constexpr u8 kScanCtrlAt = 0x03;         // Ctrl-@, the key whose byte would be 00h
constexpr u8 kScanCtrlKeypadFive = 0x8F;

// The ten editing and cursor keys, plain (and with Shift), with Ctrl and with Alt.
struct EditingScanCodes {
  u8 plain, ctrl, alt;
};
enum EditingKeyIndex : u8 { kEditUp, kEditDown, kEditLeft, kEditRight, kEditHome, kEditEnd, kEditPgUp, kEditPgDn,
                            kEditIns, kEditDel, kEditingKeyCount };
constexpr EditingScanCodes kEditingScanCodes[kEditingKeyCount] = {
    {kScanUp, 0x8D, 0x98},   {kScanDown, 0x91, 0xA0}, {kScanLeft, 0x73, 0x9B}, {kScanRight, 0x74, 0x9D},
    {kScanHome, 0x77, 0x97}, {kScanEnd, 0x75, 0x9F},  {kScanPgUp, 0x84, 0x99}, {kScanPgDn, 0x76, 0xA1},
    {kScanIns, 0x92, 0xA2},  {kScanDel, 0x93, 0xA3},
};

// F1 to F12, plain, with Shift, with Ctrl and with Alt.
constexpr u8 kFunctionKeyCount = 12;
constexpr u8 kScanFunction[kFunctionKeyCount] = {0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, kScanF10, 0x85, 0x86};
constexpr u8 kScanShiftFunction[kFunctionKeyCount] = {0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x87, 0x88};
constexpr u8 kScanCtrlFunction[kFunctionKeyCount] = {0x5E, 0x5F, 0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x89, 0x8A};
constexpr u8 kScanAltFunction[kFunctionKeyCount] = {0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70, 0x71, 0x8B, 0x8C};

// ---- Key bytes --------------------------------------------------------------------

// The bytes the keyboard gives for the keys that line input treats apart. Terminals
// and browsers send Delete (7Fh) for Backspace as often as 08h, and Line Feed for
// Enter.
constexpr u8 kKeyEnter = 0x0D;
constexpr u8 kKeyLineFeed = 0x0A;
constexpr u8 kKeyBackspace = 0x08;
constexpr u8 kKeyDelete = 0x7F;
constexpr u8 kKeyTab = 0x09;
constexpr u8 kKeyEsc = 0x1B;
constexpr u8 kKeySlash = 0x2F;
