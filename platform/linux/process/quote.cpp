// SPDX-License-Identifier: MIT
// Shell-like quoting of outside texts for messages.
#include "platform/linux/process/quote.h"

#include <cstdlib>
#include <cstring>

namespace lnx {
namespace {

using Byte = unsigned char;

// The length of the valid UTF-8 sequence of two to four bytes at `p` (shortest form,
// no surrogate, at most U+10FFFF) and its code point; 0 when there is none.
std::size_t DecodeUtf8(const Byte* p, std::size_t left, unsigned* code) {
  Byte lead = p[0];
  std::size_t length;
  unsigned value;
  unsigned lowest;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1Fu, lowest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0Fu, lowest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07u, lowest = 0x10000;
  } else {
    return 0;
  }
  if (left < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    value = value << 6 | (p[i] & 0x3Fu);
  }
  if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *code = value;
  return length;
}

// Characters beyond ASCII that may not pass as they are: the C1 controls, and those
// that change the order or the look of the text around them.
bool IsHiddenControl(unsigned code) {
  return (code >= 0x80 && code <= 0x9F) || code == 0x200E || code == 0x200F ||
         (code >= 0x2028 && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069) || code == 0xFEFF;
}

bool IsSafeAscii(Byte b) {
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
         std::strchr("_-./:,+@%=", b) != nullptr;
}

bool IsControl(Byte b) { return b < 0x20 || b == 0x7F; }

// Collects output bytes into a buffer of `room` bytes, counting those that do not fit.
struct Sink {
  char* out;
  std::size_t room;
  std::size_t length = 0;

  void Put(char c) {
    if (length + 1 < room) out[length] = c;
    ++length;
  }
  void Put(const char* s) {
    while (*s) Put(*s++);
  }
  void Finish() {
    if (room > 0) out[length < room ? length : room - 1] = 0;
  }
};

void PutEscaped(Sink& sink, Byte b) {
  static const char kHex[] = "0123456789ABCDEF";
  switch (b) {
    case 0x1B: sink.Put("\\e"); return;
    case '\a': sink.Put("\\a"); return;
    case '\b': sink.Put("\\b"); return;
    case '\t': sink.Put("\\t"); return;
    case '\n': sink.Put("\\n"); return;
    case '\v': sink.Put("\\v"); return;
    case '\f': sink.Put("\\f"); return;
    case '\r': sink.Put("\\r"); return;
    default:
      sink.Put("\\x");
      sink.Put(kHex[b >> 4]);
      sink.Put(kHex[b & 15]);
  }
}

// What a text needs to be read back by a shell as it is.
struct QuoteNeeds {
  bool quotes;   // characters a shell would take as its own, or an empty text
  bool escapes;  // control characters, bytes that are no UTF-8, hidden characters
};

QuoteNeeds NeedsOf(const Byte* bytes, std::size_t length) {
  QuoteNeeds needs = {length == 0, false};
  for (std::size_t i = 0; i < length;) {
    Byte b = bytes[i];
    if (b < 0x80) {
      if (IsControl(b)) needs.escapes = true;
      else if (!IsSafeAscii(b)) needs.quotes = true;
      ++i;
      continue;
    }
    unsigned code;
    std::size_t n = DecodeUtf8(bytes + i, length - i, &code);
    if (n == 0 || IsHiddenControl(code)) {
      needs.escapes = true;
      ++i;
    } else {
      i += n;
    }
  }
  return needs;
}

// 'text', each ' in it as '\''.
void PutQuoted(Sink& sink, const char* text, std::size_t length) {
  sink.Put('\'');
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] == '\'') sink.Put("'\\''");
    else sink.Put(text[i]);
  }
  sink.Put('\'');
}

// $'text', with control characters, bytes that are no UTF-8 and the bytes of hidden
// characters escaped, and \ and ' behind a backslash.
void PutEscapedQuoted(Sink& sink, const Byte* bytes, std::size_t length) {
  sink.Put("$'");
  for (std::size_t i = 0; i < length;) {
    Byte b = bytes[i];
    if (b < 0x80) {
      if (IsControl(b)) PutEscaped(sink, b);
      else if (b == '\\' || b == '\'') sink.Put('\\'), sink.Put(char(b));
      else sink.Put(char(b));
      ++i;
      continue;
    }
    unsigned code;
    std::size_t n = DecodeUtf8(bytes + i, length - i, &code);
    if (n == 0) {
      PutEscaped(sink, b);
      ++i;
    } else {
      for (std::size_t k = 0; k < n; ++k) {
        if (IsHiddenControl(code)) PutEscaped(sink, bytes[i + k]);
        else sink.Put(char(bytes[i + k]));
      }
      i += n;
    }
  }
  sink.Put('\'');
}

}  // namespace

std::size_t Quote(const char* text, std::size_t length, QuoteStyle style, char* out, std::size_t room) {
  const Byte* bytes = reinterpret_cast<const Byte*>(text);
  QuoteNeeds needs = NeedsOf(bytes, length);
  Sink sink{out, room};
  if (needs.escapes) {
    PutEscapedQuoted(sink, bytes, length);
  } else if (needs.quotes || style == QuoteStyle::kAlways) {
    PutQuoted(sink, text, length);
  } else {
    for (std::size_t i = 0; i < length; ++i) sink.Put(text[i]);
  }
  sink.Finish();
  return sink.length;
}

// Four buffers used in turn, each grown to the largest text it held; they stay
// allocated until the program ends (messages come at the end, or a few at the start).
const char* Quoted(const char* text, QuoteStyle style) {
  static char* buffers[4];
  static std::size_t sizes[4];
  static int next = 0;
  int slot = next;
  next = (next + 1) % 4;
  if (text == nullptr) text = "";
  std::size_t length = std::strlen(text);
  std::size_t needed = Quote(text, length, style, nullptr, 0) + 1;
  if (needed > sizes[slot]) {
    char* grown = static_cast<char*>(std::realloc(buffers[slot], needed));
    if (grown == nullptr) return "(a text too long to show)";
    buffers[slot] = grown;
    sizes[slot] = needed;
  }
  Quote(text, length, style, buffers[slot], sizes[slot]);
  return buffers[slot];
}

}  // namespace lnx
