// SPDX-License-Identifier: MIT
// Code page 437, the character set of the PC's text screen, as Unicode: the glyph
// the terminal shows for each cell byte, and the byte a typed character stands for.
#pragma once

#include "platform/types.h"

namespace lnx {

// The Unicode code point shown for each of the 256 character bytes. Every byte has a
// visible glyph, the control codes 01h-1Fh and 7Fh included (as on the PC screen);
// 00h and FFh are blank.
extern const char32_t kCp437Glyphs[256];

// The byte whose glyph is `codePoint` (U+00A0 gives FFh, a few look-alike letters
// give the byte of their twin), or -1 when code page 437 has no such character.
// Blank (U+0020) gives 20h.
int Cp437FromCodePoint(char32_t codePoint);

}  // namespace lnx
