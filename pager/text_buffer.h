// SPDX-License-Identifier: MIT
// The TextBuffer: the file's bytes, read once, framed by the pager's top banner in
// front and its end banner behind, addressed by 16-bit offsets (platform/memory.h).
//
// A line ends at a CR; one LF directly behind a CR belongs to that line end, an LF
// anywhere else is an ordinary character. The byte 1Ah is the end marker at which
// every forward walk stops; two of them always close the buffer.
#pragma once

#include "platform/types.h"

constexpr u8 kCR = 0x0D;
constexpr u8 kLF = 0x0A;
constexpr u8 kEndMarker = 0x1A;

// Offset of the final end marker, the last byte of the end banner.
extern u16 EndMarkerOffset;

// Paragraph at which the text buffer starts; start-up sets it from the memory layout.
extern u16 TextBufferParagraph;

// Opens the file named by `length` bytes of `name`, reads it once into the text buffer
// and frames it. A file that cannot be opened ends the program: cursor shape given
// back, "FILE NOT FOUND!!" and six blanks on standard output, exit code 1.
void LoadFile(const char* name, u8 length);
