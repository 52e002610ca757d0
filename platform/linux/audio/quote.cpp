/*
 * Turns arbitrary bytes into one single-quoted string of printable ASCII within a fixed buffer,
 * cutting a long text between escapes, not inside one.
 */
#include "platform/linux/audio/quote.h"

#include <cstring>

namespace audio {

char* Quote(const char* text, size_t length, char* out, size_t capacity) {
  static const char kHex[] = "0123456789abcdef";
  // Room for the closing quote, a cut mark and the terminator.
  if (capacity < 8) {
    if (capacity > 0) out[0] = '\0';
    return out;
  }
  // Keeps five bytes back for the closing quote, three dots and the terminator: with capacity 8
  // the limit is 3, so abc becomes 'ab'... and fills the buffer exactly.
  size_t limit = capacity - 5, n = 0;
  out[n++] = '\'';
  size_t i = 0;
  for (; i < length; ++i) {
    // Unsigned, so that bytes above 0x7F give valid indexes into kHex.
    unsigned char c = static_cast<unsigned char>(text[i]);
    char piece[4];
    size_t size = 0;
    if (c == '\'' || c == '\\') {
      piece[size++] = '\\';
      piece[size++] = char(c);
    } else if (c < 0x20 || c > 0x7E) {
      piece[size++] = '\\';
      piece[size++] = 'x';
      piece[size++] = kHex[c >> 4];
      piece[size++] = kHex[c & 15];
    } else {
      piece[size++] = char(c);
    }
    if (n + size > limit) break;
    std::memcpy(out + n, piece, size);
    n += size;
  }
  out[n++] = '\'';
  if (i < length) {
    std::memcpy(out + n, "...", 3);
    n += 3;
  }
  out[n] = '\0';
  return out;
}

char* Quote(const char* text, char* out, size_t capacity) { return Quote(text, std::strlen(text), out, capacity); }

}  // namespace audio
