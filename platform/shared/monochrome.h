// SPDX-License-Identifier: MIT
// How the monochrome display adapter shows an attribute byte, the one rule of every
// backend that draws monochrome video memory (the Linux terminal without colours,
// the browser). The adapter has no colours: it looks at the foreground (bits 0-2)
// and the background (bits 4-6) only for these cases, and shows everything else as
// normal text.
#pragma once

#include "platform/types.h"

struct MonochromeRendition {
  bool shown;      // false: black on black, the character is not seen
  bool reverse;    // dark character on a light cell
  bool underline;  // a line under the character
  bool bright;     // the character in high intensity
  bool blink;      // the character blinks (bit 7, while the adapter is set to blink)
};

// Foreground 0 on background 0 is not shown; foreground 0 on background 7 is reverse
// video; foreground 1 underlines, whatever the background; any other pair is normal
// text. Intensity (bit 3) brightens the character, but not in reverse video, where
// the character is black; bit 7 blinks it.
constexpr MonochromeRendition MonochromeRenditionOf(u8 attribute) {
  const u8 foreground = attribute & 0x07;
  const u8 background = (attribute >> 4) & 0x07;
  const bool shown = !(foreground == 0 && background == 0);
  const bool reverse = foreground == 0 && background == 7;
  return MonochromeRendition{shown, reverse, foreground == 1, shown && !reverse && (attribute & 0x08) != 0,
                             shown && (attribute & 0x80) != 0};
}
