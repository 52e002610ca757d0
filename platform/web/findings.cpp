// SPDX-License-Identifier: MIT
// platform/findings.h in the browser: while the page checks its strings
// (strings.cpp, check_strings), each finding goes to the page with its message
// (platform/shared/findings.h), the same words as the Linux bravolt --check. A
// symbol in a message is its byte between apostrophes: the page shows the byte as
// its code page 437 character, which is the character typed. Otherwise nowhere.
#include "platform/findings.h"

#include "platform/shared/findings.h"
#include "platform/web/web.h"

namespace {

bool checking = false;
u32 stringNumber = 0;

size_t QuoteSymbol(u8 symbol, char* out) {
  out[0] = '\'';
  out[1] = char(symbol);
  out[2] = '\'';
  return 3;
}

}  // namespace

namespace web {

void StartFindings() { checking = true; }
void FindingsOfString(u32 string) { stringNumber = string; }
void EndFindings() { checking = false; }

}  // namespace web

void TellFinding(FindingKind kind, u16 offset, u16 value) {
  if (!checking) return;
  char message[findings::kMessageRoom];
  size_t length = findings::Describe(kind, value, QuoteSymbol, message);
  web::ImportFinding(stringNumber, offset, kind, message, u32(length));
}
