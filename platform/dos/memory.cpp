// SPDX-License-Identifier: MIT
// The memory behind the program on MS-DOS. A .COM program owns one 64 KiB segment
// (DS = ES = SS = CS) and, behind it, memory up to the top that its PSP names. The
// pager places its shadow screen and stack in its own segment behind the program's
// data, and the text buffer in a segment of its own, reached through FS. This file is
// linked into the pager alone.
#include "platform/memory.h"

#include "platform/display.h"
#include "platform/dos/far.h"
#include "platform/dos_services.h"
#include "platform/pc.h"

// Paragraphs from the start of the program's segment to the first paragraph behind
// its data, from platform/dos/com.ld (its value is the symbol's address).
extern "C" char __program_paragraphs[];

namespace {

// A byte of the text buffer as the compiler sees it: FS-relative at a 16-bit offset.
using TextCell = u8 __attribute__((address_space(257)));

u16 DataSegment() {
  u16 ds;
  asm("movw %%ds, %0" : "=r"(ds));
  return ds;
}

TextCell* TextBase() { return reinterpret_cast<TextCell*>(u32(0)); }

constexpr char kNotEnoughMemory[] = "Not enough memory\r\n";

}  // namespace

extern "C" void CheckMemory();

// Called by the start-up code before anything else, .bss not yet cleared (so it
// touches no zeroed data). When the memory DOS gave the program ends before the
// least the pager needs behind it, the program ends here with exit code 1, before
// the screen, the video mode or the cursor is touched and before the .bss that may
// lie beyond that memory is written. On DOS 1 the pager ends at its version check,
// which needs no more than the program itself.
void CheckMemory() {
  if (GetDosVersion() < 2) return;
  // What the pager lays out behind its program (platform/pc.h): the stack and the
  // least text buffer, and the shadow screen where the display is shadowed.
  u32 needed = u32(NearOffset(__program_paragraphs)) + kStackParagraphs + kLeastBufferParagraphs;
  if (IsShadowed(EquipmentWord())) needed += kShadowParagraphs;
  u16 top = MemoryTop();
  u16 program = DataSegment();  // the PSP
  if (top < program || u32(top - program) < needed) {
    WriteText(kNotEnoughMemory, sizeof kNotEnoughMemory - 1);
    EndProgram(1);
  }
}

u16 ProgramEnd() { return u16(DataSegment() + NearOffset(__program_paragraphs)); }

void* NearMemory(u16 paragraph) { return reinterpret_cast<void*>(u32(u16(paragraph - DataSegment())) * 16); }

// The stack stays in the program's segment: SP becomes the offset of `paragraph`,
// with ESP's high word zero, and `next` is called on it.
void RunOnStack(u16 paragraph, void (*next)()) {
  u32 top = u32(u16(paragraph - DataSegment())) * 16;
  asm volatile("movl %0, %%esp\n\tcalll *%1" : : "r"(top), "r"(next) : "memory");
  __builtin_unreachable();
}

void PlaceTextBuffer(u16 paragraph) { asm volatile("movw %0, %%fs" : : "r"(paragraph) : "memory"); }

u8 TextByte(u16 offset) { return TextBase()[offset]; }

void SetTextByte(u16 offset, u8 value) { TextBase()[offset] = value; }
