// SPDX-License-Identifier: MIT
// The page: the text rows drawn from the line at the page's top, and the view's
// position in the text (PageTop, HorizontalOffset).
#include "pager/page.h"

#include "pager/screen.h"
#include "pager/text_buffer.h"
#include "platform/display.h"
#include "platform/memory.h"

u16 PageTop;
u16 HorizontalOffset;

namespace {

// Writes `count` copies of a cell from `next` on, and moves `next` past them.
void Fill(u16& next, u16 count, u16 cell) {
  for (u16 i = 0; i < count; ++i) PutCell(next++, cell);
}

// Passes over up to `skip` bytes of the line at `s`, the part scrolled off to the
// left, stopping at the line's end (CR) or an end marker.
u16 SkipScrolledOff(u16 s, u16 skip) {
  for (u16 i = 0; i < skip; ++i) {
    u8 b = TextByte(s);
    if (b == kCR || b == kEndMarker) break;
    ++s;
  }
  return s;
}

// Shows up to `width` bytes of the line at `s` from cell `next` on, and counts them
// in `shown`. An end marker ends the row and is passed over; a CR (with an LF behind
// it) ends the row and the line. Returns whether the row ended so, before it was full.
bool DrawRow(u16& s, u16& next, u16& shown, u16 width) {
  while (shown < width) {
    u8 b = TextByte(s++);
    if (b == kEndMarker) return true;
    if (b == kCR) {
      if (TextByte(s) == kLF) ++s;
      return true;
    }
    PutCell(next++, MakeCell(b, kTextAttribute));
    ++shown;
  }
  return false;
}

// Passes over the rest of a line that was cut at the right edge: up to its CR (and
// the LF behind it), or up to an end marker, which it stops in front of, so that the
// page ends with this row.
u16 SkipCutOff(u16 s) {
  for (;;) {
    u8 b = TextByte(s);
    if (b == kEndMarker) return s;
    ++s;
    if (b == kCR) return TextByte(s) == kLF ? u16(s + 1) : s;
  }
}

}  // namespace

// The rows follow one another in the cells without gaps; each is the rest of its
// line after the sideways offset, cut at the width and padded with text blanks. An
// end marker at the start of a row ends the text: the rows from there on, to the
// last text row, are end blanks.
void DrawPage(u16 pageTop) {
  const u16 width = Screen.columns;
  const u16 rowBlank = MakeCell(0x20, kTextAttribute);
  const u16 endBlank = MakeCell(0x20, kEndAttribute);
  u16 s = pageTop;
  u16 nextCell = 0;

  if (TextByte(s) != kEndMarker) {
    for (u16 rowsLeft = kTextRows; rowsLeft > 0;) {
      s = SkipScrolledOff(s, HorizontalOffset);
      u16 shown = 0;
      if (!DrawRow(s, nextCell, shown, width)) s = SkipCutOff(s);
      Fill(nextCell, u16(width - shown), rowBlank);
      --rowsLeft;
      if (TextByte(s) == kEndMarker) {
        Fill(nextCell, u16(rowsLeft * width), endBlank);
        break;
      }
    }
  }
  FinishDrawing(Drawn::kWholeScreen);
}
