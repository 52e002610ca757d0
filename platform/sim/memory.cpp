// SPDX-License-Identifier: MIT
// platform/memory.h on the simulated PC: the memory behind the program.
#include "platform/memory.h"

#include <cstdlib>

#include "platform/sim/machine.h"

using sim::Pc;

u16 ProgramEnd() { return Pc().programEnd; }

void* NearMemory(u16 paragraph) {
  // ProgramEnd's 03A1h less the PSP's 0191h is 210h paragraphs, so byte offset 2100h.
  return Pc().nearMemory + u32(u16(paragraph - sim::kPspSegment)) * 16;
}

void RunOnStack(u16 paragraph, void (*next)()) {
  Pc().stackParagraph = paragraph;
  // `next` has to leave through sim::Stop, since returning aborts the process.
  next();
  std::abort();
}

void PlaceTextBuffer(u16 paragraph) { Pc().bufferParagraph = paragraph; }

u8 TextByte(u16 offset) {
  sim::Machine& m = Pc();
  // At the default limit of 65,536 no u16 offset is counted.
  if (offset >= m.textLimit) ++m.textReadsPastEnd;
  if (m.onTextRead) m.onTextRead(offset);
  return m.textBuffer[offset];
}

void SetTextByte(u16 offset, u8 value) { Pc().textBuffer[offset] = value; }
