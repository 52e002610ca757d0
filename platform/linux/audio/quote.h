// Text from outside the program (file names, arguments, the sound libraries' error
// texts, environment variables) as it goes into a message: in single quotes, with
// every byte that is not printable ASCII, and the quote and backslash themselves,
// written as a backslash escape, so that no control byte reaches the terminal.
#pragma once

#include <stddef.h>

namespace audio {

// Writes the quoted form of the `length` bytes at `text` into `out` (always
// terminated) and returns `out`. A text too long for `out` is cut and ends in "...".
char* Quote(const char* text, size_t length, char* out, size_t capacity);
char* Quote(const char* text, char* out, size_t capacity);

}  // namespace audio
