// SPDX-License-Identifier: MIT
// The facts of the IBM PC that the logic and every backend share, each said once:
// the rows of the pager's screen, what the pager lays out in memory behind its
// program, the display that bits 4-5 of the equipment word name, and which video
// memory the display shows.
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

// Whether the display shows the monochrome memory at B000h: when it is the one
// selected, or before any is selected, when the equipment word names a monochrome
// display. Otherwise it shows the colour memory at B800h.
constexpr bool MonoMemoryShows(u16 selectedSegment, u16 equipmentWord) {
  return selectedSegment == kMonoSegment || (selectedSegment == 0 && IsMonochrome(equipmentWord));
}

// ---- Key bytes --------------------------------------------------------------------

// The bytes the keyboard gives for the keys that line input treats apart. Terminals
// and browsers send Delete (7Fh) for Backspace as often as 08h, and Line Feed for
// Enter.
constexpr u8 kKeyEnter = 0x0D;
constexpr u8 kKeyLineFeed = 0x0A;
constexpr u8 kKeyBackspace = 0x08;
constexpr u8 kKeyDelete = 0x7F;
constexpr u8 kKeyTab = 0x09;
