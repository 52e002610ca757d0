// SPDX-License-Identifier: MIT
// The memory behind the program where the machine has a flat address space (Linux,
// the browser): plain arrays standing where the PC has paragraphs behind the
// program. The stack is the process's own.
#include "platform/shared/flat_memory.h"

#include "platform/dos_services.h"
#include "platform/memory.h"

namespace {

constexpr u16 kProgramEnd = 0x1000;   // a paragraph number with room behind it
alignas(16) u8 nearMemory[8192];      // shadow screen and stack paragraphs
u16 bufferParagraph = 0;
u8 textBuffer[65536];

}  // namespace

u16 ProgramEnd() { return kProgramEnd; }

void* NearMemory(u16 paragraph) { return nearMemory + u32(u16(paragraph - kProgramEnd)) * 16; }

void RunOnStack(u16, void (*next)()) {
  next();
  __builtin_unreachable();
}

void PlaceTextBuffer(u16 paragraph) { bufferParagraph = paragraph; }

// The whole 64 KiB is the program's.
u16 MemoryTop() { return u16(bufferParagraph + 4096); }

u8 TextByte(u16 offset) { return textBuffer[offset]; }
u8* FlatTextBuffer(u16 offset) { return textBuffer + offset; }
void SetTextByte(u16 offset, u8 value) { textBuffer[offset] = value; }
