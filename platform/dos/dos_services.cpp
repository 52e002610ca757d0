// SPDX-License-Identifier: MIT
// The MS-DOS services of both programs on MS-DOS itself: each operation is one
// INT 21h function or a read of the program segment prefix (PSP). A .COM program
// runs with DS = ES = SS = its PSP, so PSP offsets are plain DS offsets; they are
// read through assembly rather than through pointers made from small integers.
#include "platform/dos_services.h"

#include "platform/dos/far.h"

namespace {

// Offsets in the program segment prefix.
constexpr u16 kPspMemoryTop = 0x02;    // word: first paragraph behind our memory
constexpr u16 kPspTailLength = 0x80;   // byte: length of the command tail
constexpr u16 kPspTailText = 0x81;     // the tail itself, closed by CR
constexpr u8 kMaxTail = 127;

// INT 21h function 09h writes up to a '$'; texts are copied into this many bytes at a
// time, the '$' behind them.
constexpr u16 kWriteChunk = 32;

// The name that OpenFile hands to DOS, closed by a zero byte.
char OpenFileName[256];

u8 PspByte(u16 offset) {
  u8 value;
  asm volatile("movb (%%bx), %0" : "=q"(value) : "b"(offset) : "memory");
  return value;
}

u16 PspWord(u16 offset) {
  u16 value;
  asm volatile("movw (%%bx), %0" : "=r"(value) : "b"(offset) : "memory");
  return value;
}

// Writes one character with INT 21h function 02h (for a '$', which 09h cannot write).
void WriteCharacter(char c) {
  asm volatile("int $0x21" : : "a"(u16(0x0200)), "d"(u16(u8(c))) : "memory", "cc");
}

// Writes `length` bytes that hold no '$' with INT 21h function 09h.
void WriteRun(const char* text, u16 length) {
  char chunk[kWriteChunk + 1];
  while (length > 0) {
    u16 n = length < kWriteChunk ? length : kWriteChunk;
    for (u16 i = 0; i < n; ++i) chunk[i] = text[i];
    chunk[n] = '$';
    asm volatile("int $0x21" : : "a"(u16(0x0900)), "d"(NearOffset(chunk)) : "memory", "cc");
    text += n;
    length = u16(length - n);
  }
}

}  // namespace

u8 GetDosVersion() {
  u16 ax;
  // Version 1 leaves AL = 0; BX and CX come back changed on later versions.
  asm volatile("int $0x21" : "=a"(ax) : "a"(u16(0x3000)) : "bx", "cx", "cc");
  return u8(ax);
}

// Writes the text unchanged: runs without '$' through function 09h, each '$'
// through function 02h.
void WriteText(const char* text, u16 length) {
  u16 start = 0;
  for (u16 i = 0; i < length; ++i) {
    if (text[i] != '$') continue;
    WriteRun(text + start, u16(i - start));
    WriteCharacter('$');
    start = u16(i + 1);
  }
  WriteRun(text + start, u16(length - start));
}

// Function 4Ch, which carries the exit code, exists from DOS 2 on. DOS 1 knows only
// INT 20h, which ends the program whose PSP is in CS: in a .COM program CS is the PSP.
void EndProgram(u8 code) {
  if (GetDosVersion() < 2) asm volatile("int $0x20" : : : "memory");
  asm volatile("int $0x21" : : "a"(u16(0x4C00 | code)) : "memory");
  __builtin_unreachable();
}

u8 CommandTail(char tail[128]) {
  u8 length = PspByte(kPspTailLength);
  if (length > kMaxTail) length = kMaxTail;
  for (u8 i = 0; i < length; ++i) tail[i] = char(PspByte(u16(kPspTailText + i)));
  return length;
}

u16 MemoryTop() { return PspWord(kPspMemoryTop); }

// Function 3Dh takes a name closed by a zero byte; the name is copied into
// OpenFileName to have one (kept off the pager's 512-byte stack). An empty name is
// refused here, as DOS itself refuses it.
bool OpenFile(const char* name, u8 length, u16* handle) {
  if (length == 0) return false;
  char* path = OpenFileName;
  for (u8 i = 0; i < length; ++i) path[i] = name[i];
  path[length] = 0;
  u16 ax;
  bool failed;
  asm volatile("int $0x21"
               : "=a"(ax), "=@ccc"(failed)
               : "a"(u16(0x3D00)), "d"(NearOffset(path))
               : "memory");
  if (failed) return false;
  *handle = ax;
  return true;
}

// Function 3Fh stores at DS:DX, so DS is switched to the text buffer's segment (held
// in FS, see memory.cpp) around the call. A failed read counts as no bytes.
u16 ReadFile(u16 handle, u16 count, u16 offset) {
  u16 ax;
  bool failed;
  asm volatile(
      "pushw %%ds\n\t"
      "pushw %%fs\n\t"
      "popw %%ds\n\t"
      "int $0x21\n\t"
      "popw %%ds"
      : "=a"(ax), "=@ccc"(failed)
      : "a"(u16(0x3F00)), "b"(handle), "c"(count), "d"(offset)
      : "memory");
  return failed ? 0 : ax;
}

u8 ReadKey() {
  u16 ax;
  asm volatile("int $0x21" : "=a"(ax) : "a"(u16(0x0800)) : "memory", "cc");
  return u8(ax);
}

// Function 0Ch with AL = 0Ah: empties the keyboard's type-ahead, then runs the
// buffered line input (function 0Ah) on the LineBuffer, whose layout is DOS's own.
void ReadLine(LineBuffer* line) {
  asm volatile("int $0x21" : : "a"(u16(0x0C0A)), "d"(NearOffset(line)) : "memory", "cc");
}
