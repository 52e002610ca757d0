// SPDX-License-Identifier: MIT
// The PC BIOS video services and the display hardware on a real PC: INT 11h for the
// equipment word, INT 10h for the video mode and the cursor, text video memory
// through GS, and the colour adapter's status register at port 3DAh.
#include "platform/display.h"

namespace {

constexpr u16 kStatusPort = 0x3DA;   // colour adapter status; bit 0 set in retrace
constexpr u8 kRetraceBit = 0x01;

// A cell of video memory as the compiler sees it: a 16-bit word at a GS-relative
// offset. GS holds the segment that SelectVideoMemory chose.
using VideoCell = volatile u16 __attribute__((address_space(256)));

}  // namespace

u16 EquipmentWord() {
  u16 word;
  asm volatile("int $0x11" : "=a"(word) : : "cc");
  return word;
}

// Some BIOSes lose BP, SI and DI in INT 10h; all three are kept around each call.
void SetVideoMode(u8 mode) {
  asm volatile("pushw %%bp\n\tint $0x10\n\tpopw %%bp"
               :
               : "a"(u16(mode))
               : "bx", "cx", "dx", "si", "di", "memory", "cc");
}

u16 ReadCursorShape() {
  u16 shape;
  asm volatile("pushw %%bp\n\tint $0x10\n\tpopw %%bp"
               : "=c"(shape)
               : "a"(u16(0x0300)), "b"(u16(0))
               : "dx", "si", "di", "cc");
  return shape;
}

void SetCursorShape(u16 shape) {
  asm volatile("pushw %%bp\n\tint $0x10\n\tpopw %%bp"
               : "+c"(shape)
               : "a"(u16(0x0100))
               : "bx", "dx", "si", "di", "cc");
}

void SetCursorPosition(u8 row, u8 column) {
  asm volatile("pushw %%bp\n\tint $0x10\n\tpopw %%bp"
               :
               : "a"(u16(0x0200)), "b"(u16(0)), "d"(u16(row << 8 | column))
               : "cx", "si", "di", "cc");
}

void SelectVideoMemory(u16 segment) { asm volatile("movw %0, %%gs" : : "r"(segment) : "memory"); }

void WriteVideoCell(u16 index, u16 cell) {
  VideoCell* cells = reinterpret_cast<VideoCell*>(u32(0));
  cells[index] = cell;
}

bool InRetrace() {
  u8 status;
  asm volatile("inb %%dx, %0" : "=a"(status) : "d"(kStatusPort));
  return (status & kRetraceBit) != 0;
}

void DisableInterrupts() { asm volatile("cli" : : : "memory"); }
void EnableInterrupts() { asm volatile("sti" : : : "memory"); }

// Video memory is the screen: a frame needs no showing.
void EndFrame() {}
