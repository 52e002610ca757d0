// SPDX-License-Identifier: MIT
// The text buffer: the file read into it, and framed by the end markers that the
// page and the steps stop at.
#include "pager/text_buffer.h"

#include "pager/screen.h"
#include "platform/dos_services.h"
#include "platform/memory.h"

u16 EndMarkerOffset;
u16 TextBufferParagraph;

namespace {

// The top banner: "═══ Top of File ═══ [Esc=Quit PgUp/PgDn]" and CR (═ is CDh). It
// fills a 40-column row exactly.
constexpr u8 kTopBanner[] = "\xCD\xCD\xCD Top of File \xCD\xCD\xCD [Esc=Quit PgUp/PgDn]\r";
// The end banner: "═══   End of File  ═══", CR and the two end markers.
constexpr u8 kEndBanner[] = "\xCD\xCD\xCD   End of File  \xCD\xCD\xCD\r\x1A\x1A";

constexpr u16 kTopBannerLength = sizeof kTopBanner - 1;
constexpr u16 kEndBannerLength = sizeof kEndBanner - 1;
constexpr u16 kTextStart = kTopBannerLength;  // the file's first byte
// Bytes kept free of the file: the top banner, one CR that loading may add, the end
// banner.
constexpr u16 kReserved = kTopBannerLength + 1 + kEndBannerLength;
constexpr u16 kMaxParagraphs = 4096;  // 64 KiB
constexpr u16 kFullReadCount = u16(kMaxParagraphs * 16u - kReserved);

static_assert(kTopBannerLength == 41 && kEndBannerLength == 25 && kReserved == kReservedTextBytes);
static_assert(kFullReadCount == 65469 && kFullReadCount + kReserved == 65536u);

constexpr char kNotFound[] = "FILE NOT FOUND!!      \r\n";

void CopyIn(u16 offset, const u8* bytes, u16 length) {
  for (u16 i = 0; i < length; ++i) SetTextByte(u16(offset + i), bytes[i]);
}

}  // namespace

void LoadFile(const char* name, u8 length) {
  u16 handle;
  if (!OpenFile(name, length, &handle)) {
    RestoreCursor();
    WriteText(kNotFound, sizeof kNotFound - 1);
    EndProgram(1);
  }

  // Capacity: whole paragraphs from the buffer's start to the memory top, at most 64 KiB.
  u16 paragraphs = u16(MemoryTop() - TextBufferParagraph);
  if (paragraphs > kMaxParagraphs) paragraphs = kMaxParagraphs;
  u32 capacity = u32(paragraphs) * 16;
  u16 readCount = capacity > kReserved ? u16(capacity - kReserved) : 0;

  // The top banner goes in first: its CR at offset 40 then closes the text of an empty
  // file (or of a file of only an LF and/or a 1Ah), whose end banner follows at 41.
  CopyIn(0, kTopBanner, kTopBannerLength);

  u16 n = ReadFile(handle, readCount, kTextStart);
  u16 p = u16(kTextStart + n - 1);           // the last byte read
  if (TextByte(p) == kEndMarker) --p;        // at most one end marker dropped
  if (TextByte(p) == kLF) --p;               // at most one LF dropped
  if (TextByte(p) != kCR) SetTextByte(++p, kCR);
  // p is now the CR that closes the text; the end banner follows it.
  CopyIn(u16(p + 1), kEndBanner, kEndBannerLength);
  EndMarkerOffset = u16(p + kEndBannerLength);
}
