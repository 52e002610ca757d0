// SPDX-License-Identifier: MIT
// The code page 437 table. Rows of sixteen, byte 00h at the top left.
#include "platform/linux/keys/cp437.h"

namespace lnx {

const char32_t kCp437Glyphs[256] = {
    // 00h-1Fh: the PC shows the control codes as symbols; 00h is blank.
    U' ', U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U'○', U'◙', U'♂', U'♀', U'♪', U'♫', U'☼',
    U'►', U'◄', U'↕', U'‼', U'¶', U'§', U'▬', U'↨', U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼',
    // 20h-7Fh: ASCII, and the house for 7Fh.
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~', U'⌂',
    // 80h-AFh: accented letters, currency, punctuation.
    U'Ç', U'ü', U'é', U'â', U'ä', U'à', U'å', U'ç', U'ê', U'ë', U'è', U'ï', U'î', U'ì', U'Ä', U'Å',
    U'É', U'æ', U'Æ', U'ô', U'ö', U'ò', U'û', U'ù', U'ÿ', U'Ö', U'Ü', U'¢', U'£', U'¥', U'₧', U'ƒ',
    U'á', U'í', U'ó', U'ú', U'ñ', U'Ñ', U'ª', U'º', U'¿', U'⌐', U'¬', U'½', U'¼', U'¡', U'«', U'»',
    // B0h-DFh: shades, box drawing, blocks.
    U'░', U'▒', U'▓', U'│', U'┤', U'╡', U'╢', U'╖', U'╕', U'╣', U'║', U'╗', U'╝', U'╜', U'╛', U'┐',
    U'└', U'┴', U'┬', U'├', U'─', U'┼', U'╞', U'╟', U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'╧',
    U'╨', U'╤', U'╥', U'╙', U'╘', U'╒', U'╓', U'╫', U'╪', U'┘', U'┌', U'█', U'▄', U'▌', U'▐', U'▀',
    // E0h-FFh: Greek letters and mathematics; FFh, the no-break space, is blank.
    U'α', U'ß', U'Γ', U'π', U'Σ', U'σ', U'µ', U'τ', U'Φ', U'Θ', U'Ω', U'δ', U'∞', U'φ', U'ε', U'∩',
    U'≡', U'±', U'≥', U'≤', U'⌠', U'⌡', U'÷', U'≈', U'°', U'∙', U'·', U'√', U'ⁿ', U'²', U'■', U' ',
};

namespace {

// Characters that are not in the table but that code page 437 serves with the glyph
// of another: the no-break space, and letters that the PC drew with one glyph.
struct Twin {
  char32_t codePoint;
  u8 byte;
};
constexpr Twin kTwins[] = {
    {U'\u00A0', 0xFF},  // no-break space
    {U'\u03B2', 0xE1},       // beta, drawn with the glyph of sharp s
    {U'\u03BC', 0xE6},       // Greek mu, drawn as the micro sign
    {U'\u2126', 0xEA},       // the ohm sign, drawn as omega
};

}  // namespace

int Cp437FromCodePoint(char32_t codePoint) {
  if (codePoint == U' ') return 0x20;
  for (const Twin& twin : kTwins) {
    if (twin.codePoint == codePoint) return twin.byte;
  }
  // 00h and FFh are blank and reached only as U+0020 and U+00A0 above.
  for (int byte = 1; byte < 0xFF; ++byte) {
    if (kCp437Glyphs[byte] == codePoint) return byte;
  }
  return -1;
}

}  // namespace lnx
