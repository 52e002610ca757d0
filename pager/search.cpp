// SPDX-License-Identifier: MIT
// The forward search: the prompt and the typed text, the case-blind comparison of
// the letters a to z, and the view moved to the line that holds a match.
#include "pager/search.h"

#include "pager/lines.h"
#include "pager/screen.h"
#include "pager/status_rows.h"
#include "pager/text_buffer.h"
#include "platform/display.h"
#include "platform/memory.h"

LineBuffer SearchText;

namespace {

constexpr u8 kSearchCapacity = 32;  // 31 characters and the Enter
static_assert(sizeof LineBuffer::text >= kSearchCapacity);

constexpr char kPrompt[] = "Search:";
constexpr char kHint[] = "(F10 will repeat this search)";
constexpr char kSearching[] = "Searching";
constexpr char kNotFound[] = "Not Found!";
constexpr u8 kPromptAttribute = 0x70;     // black on light grey
constexpr u8 kHintAttribute = 0x0E;       // yellow on black
constexpr u8 kSearchingAttribute = 0x87;  // blinking light grey on black
constexpr u8 kNotFoundAttribute = 0x0F;   // bright white on black

constexpr u8 UpperCase(u8 b) { return b >= 'a' && b <= 'z' ? u8(b - 0x20) : b; }

}  // namespace

void PromptSearch() {
  u16 first = u16(kPromptRow * Screen.columns);
  for (u16 i = 0; i < sizeof kPrompt - 1; ++i) PutCell(u16(first + i), MakeCell(u8(kPrompt[i]), kPromptAttribute));
  ShowMessage(kHint, sizeof kHint - 1, kHintAttribute);
}

void ReadSearchText() {
  SearchText.count = 0;
  SearchText.capacity = kSearchCapacity;
  SetCursorPosition(kPromptRow, sizeof kPrompt - 1);
  RestoreCursor();
  ReadLine(&SearchText);
  HideCursor();
  ClearStatusRows();
  for (u8 i = 0; i < SearchText.count; ++i) SearchText.text[i] = UpperCase(SearchText.text[i]);
}

// A plain byte-by-byte scan that starts again one byte further on after every
// mismatch; the buffer's bytes are folded as they are compared. Every byte a
// comparison reads is tested for the end marker, inside a partial match too, so a
// match lies wholly before the first end marker at or after the start.
//
// The end-marker test is made where a comparison fails: a text without an end
// marker of its own cannot be equal to one, so a byte that compares equal is never
// the end marker, and the scan's hot path is the comparison alone. A text that holds
// an end marker matches nothing (where it reaches that byte, the buffer's byte is
// either the end marker, which ends the search, or another byte, which differs), so
// its search ends as every search without a match ends.
u16 FindNext(u16 pageTop) {
  const u8 length = SearchText.count;
  if (length == 0) return pageTop;
  u16 candidate = StepForward(pageTop, 1);
  ShowMessage(kSearching, sizeof kSearching - 1, kSearchingAttribute);
  bool textHoldsEndMarker = false;
  for (u8 k = 0; k < length; ++k) textHoldsEndMarker |= SearchText.text[k] == kEndMarker;
  if (!textHoldsEndMarker) {
    for (;; ++candidate) {
      u8 k = 0;
      u8 b;
      while (UpperCase(b = TextByte(u16(candidate + k))) == SearchText.text[k]) {
        if (++k == length) {
          u16 top = StepBack(candidate, 0);
          ClearStatusRows();
          return top;
        }
      }
      if (b == kEndMarker) break;
    }
  }
  ShowMessage(kNotFound, sizeof kNotFound - 1, kNotFoundAttribute);
  return pageTop;
}
