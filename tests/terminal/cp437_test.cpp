// SPDX-License-Identifier: MIT
// The code page 437 glyphs: every byte is shown as one visible character cell, no
// byte reaches the terminal as a control character, and a typed glyph gives back the
// byte it shows.
#include <gtest/gtest.h>

#include <clocale>
#include <cwchar>
#include <set>

#include "platform/linux/keys/cp437.h"

namespace {

using lnx::Cp437FromCodePoint;
using lnx::kCp437Glyphs;

TEST(Cp437, EveryByteIsOneVisibleCell) {
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  std::set<char32_t> seen;
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    char32_t glyph = kCp437Glyphs[byte];
    EXPECT_FALSE(glyph < 0x20 || (glyph >= 0x7F && glyph < 0xA0)) << "a control character";
    EXPECT_EQ(wcwidth(wchar_t(glyph)), 1) << "not one cell wide";
    if (byte == 0x00 || byte == 0x20 || byte == 0xFF) {
      EXPECT_EQ(glyph, U' ');
    } else {
      EXPECT_TRUE(seen.insert(glyph).second) << "glyph shared with another byte";
    }
  }
}

TEST(Cp437, GlyphsGiveBackTheirBytes) {
  for (int byte = 1; byte < 0xFF; ++byte) EXPECT_EQ(Cp437FromCodePoint(kCp437Glyphs[byte]), byte) << byte;
}

TEST(Cp437, KnownGlyphsAndTwins) {
  struct {
    char32_t codePoint;
    int byte;
  } cases[] = {
      {U'☺', 0x01}, {U'♪', 0x0D}, {U'→', 0x1A}, {U'⌂', 0x7F}, {U'é', 0x82}, {U'É', 0x90}, {U'═', 0xCD},
      {U'█', 0xDB}, {U'ß', 0xE1}, {U'\u03B2', 0xE1}, {U'\u00B5', 0xE6}, {U'\u03BC', 0xE6},
      {U'\u03A9', 0xEA}, {U'\u2126', 0xEA}, {U'\u00A0', 0xFF}, {U' ', 0x20}, {U'A', 0x41},
      {U'€', -1}, {U'\u00E3', -1}, {U'\u0000', -1},
  };
  for (const auto& c : cases) EXPECT_EQ(Cp437FromCodePoint(c.codePoint), c.byte) << std::hex << unsigned(c.codePoint);
}

}  // namespace
