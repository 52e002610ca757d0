// SPDX-License-Identifier: MIT
// platform/display.h on the simulated PC: BIOS video and the display hardware.
#include "platform/display.h"

#include <iterator>

#include "platform/sim/machine.h"

using sim::Pc;

u16 EquipmentWord() { return Pc().config.equipmentWord; }

void SetVideoMode(u8 mode) {
  sim::Machine& m = Pc();
  m.videoMode = mode;
  for (sim::Cell& c : m.colourMemory) c = sim::Cell{};
  m.cursorRow = m.cursorColumn = 0;
  m.cursorShape = kModeSetCursorShape;
}

u16 ReadCursorShape() { return Pc().cursorShape; }
void SetCursorShape(u16 shape) { Pc().cursorShape = shape; }

void SetCursorPosition(u8 row, u8 column) {
  Pc().cursorRow = row;
  Pc().cursorColumn = column;
}

void SelectVideoMemory(u16 segment) { Pc().selectedSegment = segment; }

void WriteVideoCell(u16 index, u16 cell) {
  sim::Machine& m = Pc();
  // Any other segment, even the 0 before a selection, means colour memory.
  bool mono = m.selectedSegment == kMonoSegment;
  sim::Cell* base = mono ? m.monoMemory : m.colourMemory;
  size_t size = mono ? std::size(m.monoMemory) : std::size(m.colourMemory);
  // The low byte is the character, the high byte the attribute: 0741h stores 41h with 07h. An
  // index past the end changes no cell but is still logged.
  if (index < size) base[index] = sim::Cell{u8(cell), u8(cell >> 8)};
  m.videoWrites.push_back({m.selectedSegment, index, m.lastReadStartedRetrace && !m.interruptsEnabled});
  // One retrace start covers one write; a second without a new 0 to 1 read is logged as unsynced.
  m.lastReadStartedRetrace = false;
}

// The bit flips on each read, so a loop waiting for either state ends within two reads.
bool InRetrace() {
  sim::Machine& m = Pc();
  ++m.retraceReads;
  bool was = m.retrace;
  m.retrace = !m.retrace;
  m.lastReadStartedRetrace = !was && m.retrace && !m.interruptsEnabled;
  return m.retrace;
}

// Interrupts must be off at both the status read and the write for it to count as synced.
void DisableInterrupts() { Pc().interruptsEnabled = false; }
void EnableInterrupts() { Pc().interruptsEnabled = true; }

// Video memory is the screen: a frame needs no showing.
void EndFrame() {}
