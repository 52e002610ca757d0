// SPDX-License-Identifier: MIT
// The monochrome adapter's renditions of attribute bytes, the rule that the Linux
// terminal and the browser both draw monochrome video memory by.
#include <gtest/gtest.h>

#include "platform/shared/monochrome.h"

namespace {

struct RenditionCase {
  u8 attribute;
  bool shown, reverse, underline, bright, blink;
};

// The four cases the adapter tells apart, each with intensity and blink, and the
// pager's own attributes (71h text, 07h below the text, 70h prompt, 0Fh and 87h
// messages, 0Eh hint).
constexpr RenditionCase kCases[] = {
    {0x00, false, false, false, false, false},  // black on black
    {0x08, false, false, false, false, false},  // intensity does not show it
    {0x80, false, false, false, false, false},
    {0x70, true, true, false, false, false},    // reverse video
    {0x78, true, true, false, false, false},    // the black character is not brightened
    {0xF0, true, true, false, false, true},
    {0x01, true, false, true, false, false},    // underlined
    {0x09, true, false, true, true, false},
    {0x71, true, false, true, false, false},    // underlined on any background, not reverse
    {0x41, true, false, true, false, false},
    {0x07, true, false, false, false, false},   // normal
    {0x0F, true, false, false, true, false},
    {0x87, true, false, false, false, true},
    {0x0E, true, false, false, true, false},
    {0x77, true, false, false, false, false},   // light on light is normal text
    {0x10, true, false, false, false, false},   // black on another background too
    {0x72, true, false, false, false, false},
};

TEST(Monochrome, RenditionOfEachCase) {
  for (const RenditionCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << "attribute " << std::hex << int(c.attribute));
    MonochromeRendition r = MonochromeRenditionOf(c.attribute);
    EXPECT_EQ(r.shown, c.shown);
    EXPECT_EQ(r.reverse, c.reverse);
    EXPECT_EQ(r.underline, c.underline);
    EXPECT_EQ(r.bright, c.bright);
    EXPECT_EQ(r.blink, c.blink);
  }
}

// Over all 256 bytes: reverse video only for foreground 0 on background 7, and never
// together with an underline; what is not shown has no other rendition.
TEST(Monochrome, EveryAttributeFollowsTheRule) {
  for (int a = 0; a < 256; ++a) {
    MonochromeRendition r = MonochromeRenditionOf(u8(a));
    EXPECT_EQ(r.reverse, (a & 0x77) == 0x70) << a;
    EXPECT_EQ(r.underline, (a & 0x07) == 1) << a;
    EXPECT_FALSE(r.reverse && r.underline) << a;
    if (!r.shown) {
      EXPECT_FALSE(r.bright || r.blink || r.reverse || r.underline) << a;
    }
  }
}

}  // namespace
