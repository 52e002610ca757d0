// SPDX-License-Identifier: MIT
// Quoting of texts from outside the program (file names, the terminal type, an
// option typed by the user) before they go into a message, so that no control byte
// reaches the terminal and the user can copy the name back into a shell.
#pragma once

#include <cstddef>

namespace lnx {

enum class QuoteStyle {
  kWhenNeeded,  // plain when every character is safe in a shell word
  kAlways,      // in quotes even then: 'dumb'
};

// Writes `text` (`length` bytes, any bytes) as one word that a POSIX shell with
// $'...' (bash, zsh, ksh, busybox sh) reads back as the same bytes:
// - plain when it is not empty and holds only letters, digits, _ - . / : , + @ % =
//   and valid UTF-8 beyond ASCII (kWhenNeeded only);
// - in '...' when it holds other printable characters (a ' inside becomes '\'');
// - in $'...' when it holds a control byte (00h-1Fh, 7Fh), a byte that is no valid
//   UTF-8, a C1 control (U+0080-U+009F) or a character that reorders or hides text
//   (bidirectional controls, line and paragraph separators, U+FEFF): those bytes as
//   \e \a \b \t \n \v \f \r or \xHH, and \ and ' as \\ and \'.
// The result holds only printable ASCII and valid UTF-8 of printable characters.
// At most `room` bytes are written, the last one a NUL when `room` > 0; the return
// value is the length of the whole quoted text (NUL not counted), so a result that
// did not fit can be written again into a larger buffer.
std::size_t Quote(const char* text, std::size_t length, QuoteStyle style, char* out, std::size_t room);

// The quoted form of a NUL-terminated text, for a message; null quotes as ''. The
// result stays valid until the fourth call after this one.
const char* Quoted(const char* text, QuoteStyle style = QuoteStyle::kWhenNeeded);

}  // namespace lnx
