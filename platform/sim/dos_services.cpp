// SPDX-License-Identifier: MIT
// platform/dos_services.h on the simulated PC: DOS 2 services over the machine
// model, files from the host.
#include "platform/dos_services.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/sim/machine.h"

using sim::Pc;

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
  if (limit > kLineTextRoom) limit = kLineTextRoom;
  line->count = 0;
  for (;;) {
    u8 key = sim::TakeKey();
    if (key == kKeyEnter) {
      line->text[line->count] = kKeyEnter;
      return;
    }
    if (key == kKeyBackspace) {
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
