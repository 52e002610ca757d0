// The simulated PC's machine model and its implementation of the platform headers.
// Every platform operation acts on sim::Pc(); the run control ends a run by jumping
// back into sim::Run when the program ends or runs out of keys.
#include "platform/sim/sim.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csetjmp>
#include <cstring>
#include <memory>

#include "platform/display.h"
#include "platform/dos_services.h"
#include "platform/memory.h"
#include "platform/speaker.h"

namespace sim {
namespace {

constexpr u16 kPspSegment = 0x0191;        // where DOSBox loads a .COM
constexpr u16 kProgramParagraphs = 0x210;  // PSP, code and data of a small .COM
constexpr u16 kMonoSegment = 0xB000;

std::unique_ptr<Machine> machine = std::make_unique<Machine>();
std::jmp_buf runEnd;
bool running = false;

enum Jump { kExit = 1, kKeysOut = 2 };

bool IsMono(u16 equipmentWord) { return (equipmentWord & 0x30) == 0x30; }

[[noreturn]] void Stop(Jump how) {
  if (!running) std::abort();  // a program ending outside sim::Run is a test bug
  std::longjmp(runEnd, how);
}

// The next key byte, or the end of the run when none is left.
u8 TakeKey() {
  Machine& m = *machine;
  if (m.nextKey >= m.config.keys.size()) Stop(kKeysOut);
  return m.config.keys[m.nextKey++];
}

Cell* VisibleCell(u8 row, u8 column) {
  Machine& m = *machine;
  int columns = ColumnsFor(m.config.equipmentWord);
  if (row >= 25 || column >= columns) return nullptr;
  Cell* base = m.selectedSegment == kMonoSegment || (m.selectedSegment == 0 && IsMono(m.config.equipmentWord))
                   ? m.monoMemory
                   : m.colourMemory;
  return &base[row * columns + column];
}

}  // namespace

Machine& Pc() { return *machine; }

int ColumnsFor(u16 equipmentWord) { return (equipmentWord & 0x30) == 0x10 ? 40 : 80; }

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
  bool mono = selectedSegment == kMonoSegment || (selectedSegment == 0 && IsMono(config.equipmentWord));
  const Cell* base = mono ? monoMemory : colourMemory;
  return std::vector<Cell>(base, base + columns * 25);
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

using sim::Pc;

// ---- MS-DOS services --------------------------------------------------------------

u8 GetDosVersion() { return Pc().config.dosVersion; }

void WriteText(const char* text, u16 length) { Pc().stdoutText.append(text, length); }

void EndProgram(u8 code) {
  Pc().exitCode = code;
  sim::Stop(sim::kExit);
}

u8 CommandTail(char tail[128]) {
  const std::string& t = Pc().config.commandTail;
  size_t n = t.size() < 127 ? t.size() : 127;
  std::memcpy(tail, t.data(), n);
  return u8(n);
}

u16 MemoryTop() {
  sim::Machine& m = Pc();
  if (m.bufferParagraph == 0) return 0xA000;
  return u16(m.bufferParagraph + m.config.bufferParagraphs);
}

bool OpenFile(const char* name, u8 length, u16* handle) {
  std::string path(name, length);
  if (path.empty()) return false;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return false;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  Pc().openHandles.push_back(fd);
  *handle = u16(4 + Pc().openHandles.size());  // DOS hands out 5 first
  return true;
}

u16 ReadFile(u16 handle, u16 count, u16 offset) {
  sim::Machine& m = Pc();
  ++m.readFileCalls;
  size_t index = size_t(handle) - 5;
  if (index >= m.openHandles.size()) return 0;
  u32 room = 65536u - offset;
  u32 want = count < room ? count : room;
  u32 got = 0;
  while (got < want) {
    ssize_t r = read(m.openHandles[index], m.textBuffer + offset + got, want - got);
    if (r <= 0) break;
    got += u32(r);
  }
  return u16(got);
}

// The wait hook runs when the program waits for a key, not when it reads the scan
// code that follows a 00h.
u8 ReadKey() {
  sim::Machine& m = Pc();
  if (!m.scanCodeNext && m.onKeyWait) m.onKeyWait();
  u8 key = sim::TakeKey();
  m.scanCodeNext = !m.scanCodeNext && key == 0x00;
  return key;
}

// Line input as the tools define it: bytes up to 0Dh; 08h deletes the last character;
// every other byte is a character; once the buffer is full further characters are
// refused until Enter. The echo goes to video memory at the cursor, as DOS echoes.
void ReadLine(LineBuffer* line) {
  sim::Machine& m = Pc();
  if (m.onKeyWait) m.onKeyWait();
  u8 limit = line->capacity == 0 ? 0 : u8(line->capacity - 1);
  line->count = 0;
  for (;;) {
    u8 key = sim::TakeKey();
    if (key == 0x0D) {
      line->text[line->count] = 0x0D;
      return;
    }
    if (key == 0x08) {
      if (line->count > 0) {
        --line->count;
        if (m.cursorColumn > 0) --m.cursorColumn;
        if (sim::Cell* c = sim::VisibleCell(m.cursorRow, m.cursorColumn)) c->ch = 0x20;
      }
      continue;
    }
    if (line->count >= limit) continue;
    line->text[line->count++] = key;
    if (sim::Cell* c = sim::VisibleCell(m.cursorRow, m.cursorColumn)) c->ch = key;
    ++m.cursorColumn;
  }
}

// ---- BIOS video and display hardware ---------------------------------------------

u16 EquipmentWord() { return Pc().config.equipmentWord; }

void SetVideoMode(u8 mode) {
  sim::Machine& m = Pc();
  m.videoMode = mode;
  for (sim::Cell& c : m.colourMemory) c = sim::Cell{};
  m.cursorRow = m.cursorColumn = 0;
  m.cursorShape = 0x0607;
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
  bool mono = m.selectedSegment == sim::kMonoSegment;
  sim::Cell* base = mono ? m.monoMemory : m.colourMemory;
  size_t size = mono ? std::size(m.monoMemory) : std::size(m.colourMemory);
  if (index < size) base[index] = sim::Cell{u8(cell), u8(cell >> 8)};
  m.videoWrites.push_back({m.selectedSegment, index, m.lastReadStartedRetrace && !m.interruptsEnabled});
  m.lastReadStartedRetrace = false;
}

bool InRetrace() {
  sim::Machine& m = Pc();
  ++m.retraceReads;
  bool was = m.retrace;
  m.retrace = !m.retrace;
  m.lastReadStartedRetrace = !was && m.retrace && !m.interruptsEnabled;
  return m.retrace;
}

void DisableInterrupts() { Pc().interruptsEnabled = false; }
void EnableInterrupts() { Pc().interruptsEnabled = true; }

// Video memory is the screen: a frame needs no showing.
void EndFrame() {}

// ---- Memory behind the program ----------------------------------------------------

u16 ProgramEnd() { return Pc().programEnd; }

void* NearMemory(u16 paragraph) {
  return Pc().nearMemory + u32(u16(paragraph - sim::kPspSegment)) * 16;
}

void RunOnStack(u16 paragraph, void (*next)()) {
  Pc().stackParagraph = paragraph;
  next();
  std::abort();
}

void PlaceTextBuffer(u16 paragraph) { Pc().bufferParagraph = paragraph; }

u8 TextByte(u16 offset) {
  sim::Machine& m = Pc();
  if (offset >= m.textLimit) ++m.textReadsPastEnd;
  if (m.onTextRead) m.onTextRead(offset);
  return m.textBuffer[offset];
}

void SetTextByte(u16 offset, u8 value) { Pc().textBuffer[offset] = value; }

// ---- Timer and speaker ------------------------------------------------------------

void SetUpSound() {
  sim::Machine& m = Pc();
  ++m.setupCalls;
  m.soundOps.push_back("setup");
  m.portWrites.push_back({0x43, 0xB6});
}

void LoadToneDivisor(u16 divisor) {
  sim::Machine& m = Pc();
  m.soundOps.push_back("divisor " + std::to_string(divisor));
  m.portWrites.push_back({0x42, u8(divisor)});
  m.portWrites.push_back({0x42, u8(divisor >> 8)});
}

void ConnectSpeaker() {
  sim::Machine& m = Pc();
  m.port61 |= 0x03;
  m.soundOps.push_back("on");
  m.portWrites.push_back({0x61, m.port61});
}

void DisconnectSpeaker() {
  sim::Machine& m = Pc();
  m.port61 &= u8(~0x03);
  m.soundOps.push_back("off");
  m.portWrites.push_back({0x61, m.port61});
}

void WaitTimeUnits(u16 units) {
  if (units > 0) Pc().soundOps.push_back("wait " + std::to_string(units));
}
