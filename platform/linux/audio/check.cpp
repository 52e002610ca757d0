// SPDX-License-Identifier: MIT
// The lines of bravolt --check (see check.h).
#include "platform/linux/audio/check.h"

#include <cstdio>
#include <cstring>

#include "platform/linux/audio/file_output.h"
#include "platform/linux/audio/findings.h"
#include "platform/linux/process/quote.h"
#include "platform/shared/findings.h"

namespace audio {
namespace {

OutputFile file;
char held[65536];
size_t heldCount = 0;
size_t stringNumber = 0;
bool found = false;

// Room for a line: "string ", the number, ":", the column, ": ", the message, LF.
constexpr size_t kLineRoom = 48 + findings::kMessageRoom;

void Flush() {
  WriteOutputFile(file, held, heldCount);
  heldCount = 0;
}

// A symbol as the program's messages quote a text from outside: '#', ''\''' for a
// quote, $'\x80' for a byte that is no character by itself.
size_t QuoteSymbol(u8 symbol, char* out) {
  char text[1] = {char(symbol)};
  char quoted[findings::kQuoteRoom];
  size_t length = lnx::Quote(text, 1, lnx::QuoteStyle::kAlways, quoted, sizeof quoted);
  std::memcpy(out, quoted, length);
  return length;
}

void WriteFinding(FindingKind kind, u16 offset, u16 value) {
  found = true;
  char message[findings::kMessageRoom];
  findings::Describe(kind, value, QuoteSymbol, message);
  char line[kLineRoom];
  int length = std::snprintf(line, sizeof line, "string %zu:%u: %s\n", stringNumber, unsigned(offset) + 1, message);
  if (heldCount + size_t(length) > sizeof held) Flush();
  std::memcpy(held + heldCount, line, size_t(length));
  heldCount += size_t(length);
}

}  // namespace

void StartCheck() {
  CreateOutputFile(file, "-");
  ListenForFindings(WriteFinding);
}

void CheckString(size_t number, MusicString music) {
  stringNumber = number;
  PlayMusic(music);
}

bool EndCheck() {
  ListenForFindings(nullptr);
  Flush();
  CloseOutputFile(file, file.written);
  return found;
}

}  // namespace audio
