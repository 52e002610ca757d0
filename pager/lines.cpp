// SPDX-License-Identifier: MIT
// Stepping through the text by lines: from a line's start some lines forward or
// back, stopping at the ends of the text.
#include "pager/lines.h"

#include "pager/text_buffer.h"
#include "platform/memory.h"

u16 StepForward(u16 position, u16 count) {
  u16 p = position;
  u16 k = count;
  for (;;) {
    u8 b = TextByte(p);
    if (b == kEndMarker) return StepBack(p, 1);
    ++p;
    if (b == kCR) {
      if (TextByte(p) == kLF) ++p;
      if (--k == 0) return p;
    }
  }
}

u16 StepBack(u16 position, u16 count) {
  u16 p = position;
  u16 k = u16(count + 1);  // the CR in front of the line itself counts too
  for (;;) {
    if (p == 0) return 0;
    --p;
    if (TextByte(p) != kCR) continue;
    if (--k != 0) continue;
    ++p;
    if (TextByte(p) == kLF) ++p;
    return p;
  }
}
