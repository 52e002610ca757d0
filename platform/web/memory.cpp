// SPDX-License-Identifier: MIT
// The memory behind the program in the browser: plain arrays in the module's linear
// memory where the PC has paragraphs behind the program. The stack is the module's.
// Also the few library functions the code generator calls for copies and fills.
#include "platform/memory.h"

#include <stddef.h>

#include "platform/dos_services.h"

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
void SetTextByte(u16 offset, u8 value) { textBuffer[offset] = value; }

// This file is compiled without builtins, so that these loops stay loops.
extern "C" {
void* memcpy(void* to, const void* from, size_t count) {
  u8* d = static_cast<u8*>(to);
  const u8* s = static_cast<const u8*>(from);
  while (count--) *d++ = *s++;
  return to;
}

void* memmove(void* to, const void* from, size_t count) {
  u8* d = static_cast<u8*>(to);
  const u8* s = static_cast<const u8*>(from);
  if (d < s) {
    while (count--) *d++ = *s++;
  } else {
    while (count--) d[count] = s[count];
  }
  return to;
}

void* memset(void* to, int value, size_t count) {
  u8* d = static_cast<u8*>(to);
  while (count--) *d++ = u8(value);
  return to;
}
}
