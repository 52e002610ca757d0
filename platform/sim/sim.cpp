// SPDX-License-Identifier: MIT
// The simulated PC's machine model and its run control. The platform headers are
// implemented beside it (display.cpp, dos_services.cpp, memory.cpp, speaker.cpp,
// score.cpp), each acting on sim::Pc(); a run ends by jumping back into sim::Run
// when the program ends or runs out of keys.
#include "platform/sim/machine.h"

#include <unistd.h>

#include <csetjmp>
#include <cstdlib>
#include <memory>

namespace sim {
namespace {

constexpr u16 kProgramParagraphs = 0x210;  // PSP, code and data of a small .COM

std::unique_ptr<Machine> machine = std::make_unique<Machine>();
std::jmp_buf runEnd;
bool running = false;

}  // namespace

void Stop(Jump how) {
  if (!running) std::abort();  // a program ending outside sim::Run is a test bug
  std::longjmp(runEnd, how);
}

u8 TakeKey() {
  Machine& m = *machine;
  if (m.nextKey >= m.config.keys.size()) Stop(kKeysOut);
  return m.config.keys[m.nextKey++];
}

Cell* VisibleCell(u8 row, u8 column) {
  Machine& m = *machine;
  int columns = ColumnsOf(m.config.equipmentWord);
  if (row >= 25 || column >= columns) return nullptr;
  Cell* base = MonoMemoryShows(m.selectedSegment, m.config.equipmentWord) ? m.monoMemory : m.colourMemory;
  return &base[row * columns + column];
}

Machine& Pc() { return *machine; }

void Reset(const Config& config) {
  machine = std::make_unique<Machine>();
  machine->config = config;
  machine->cursorShape = config.cursorShape;
  machine->programEnd = kPspSegment + kProgramParagraphs;
}

End Run(const Config& config, void (*entry)()) {
  Reset(config);
  int how = setjmp(runEnd);
  if (how == 0) {
    running = true;
    entry();
    std::abort();  // entries end through EndProgram
  }
  running = false;
  for (int fd : machine->openHandles) close(fd);
  machine->openHandles.clear();
  return how == kExit ? End::Exit : End::KeysOut;
}

std::vector<Cell> Machine::Screen(int columns) const {
  const Cell* base = MonoMemoryShows(selectedSegment, config.equipmentWord) ? monoMemory : colourMemory;
  return std::vector<Cell>(base, base + columns * 25);
}

std::vector<notes::Line> Machine::Lines() const {
  std::vector<notes::Line> all = lines;
  if (lineTimer.open) all.push_back(lineTimer.line);
  return all;
}

std::string Machine::ScreenText(int columns) const {
  std::string text;
  std::vector<Cell> cells = Screen(columns);
  for (int r = 0; r < 25; ++r) {
    for (int c = 0; c < columns; ++c) {
      u8 ch = cells[r * columns + c].ch;
      text += ch >= 0x20 && ch < 0x7F ? char(ch) : '.';
    }
    text += '\n';
  }
  return text;
}

}  // namespace sim
