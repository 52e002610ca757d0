// SPDX-License-Identifier: MIT
// Page drawing: what the text area shows for a file, a top line and a sideways offset.
#include <gtest/gtest.h>

#include "pager_fixture.h"

namespace pagertest {
namespace {

constexpr u8 kText = 0x71, kBelow = 0x07;

// Row `row` must hold `text` in text cells, then blanks of `fill`.
void ExpectRow(const std::vector<sim::Cell>& screen, int columns, int row, const std::string& text,
               u8 fill = kText) {
  SCOPED_TRACE("row " + std::to_string(row));
  ASSERT_LE(int(text.size()), columns);
  for (int c = 0; c < columns; ++c) {
    sim::Cell want = c < int(text.size()) ? sim::Cell{u8(text[c]), kText} : sim::Cell{0x20, fill};
    ASSERT_EQ(screen[row * columns + c], want) << "column " << c;
  }
}

void ExpectEndBlanks(const std::vector<sim::Cell>& screen, int columns, int fromRow) {
  for (int r = fromRow; r < 23; ++r) {
    for (int c = 0; c < columns; ++c) ASSERT_EQ(screen[r * columns + c], (sim::Cell{0x20, kBelow})) << r << "," << c;
  }
}

std::string Rights(int n) {
  std::string keys;
  for (int i = 0; i < n; ++i) keys += kRight;
  return keys;
}

TEST(DrawPage, TwoLineFileAtOffset0) {
  Result r = RunOnFile("ab\r\ncd\r\n", "");
  const auto& s = r.waits.back().screen;
  ExpectRow(s, 80, 0, kTopBanner);
  ExpectRow(s, 80, 1, "ab");
  ExpectRow(s, 80, 2, "cd");
  ExpectRow(s, 80, 3, kEndBanner);
  ExpectEndBlanks(s, 80, 4);
  ExpectRow(s, 80, 23, "", kBelow);
  ExpectRow(s, 80, 24, "", kBelow);
}

TEST(DrawPage, TwoLineFileAtOffset5) {
  Result r = RunOnFile("ab\r\ncd\r\n", Rights(5));
  const auto& s = r.waits.back().screen;
  EXPECT_EQ(r.waits.back().horizontalOffset, 5);
  ExpectRow(s, 80, 0, std::string(kTopBanner).substr(5));
  ExpectRow(s, 80, 1, "");
  ExpectRow(s, 80, 2, "");
  ExpectRow(s, 80, 3, std::string(kEndBanner).substr(5));
  ExpectEndBlanks(s, 80, 4);
}

TEST(DrawPage, FortyColumnsTopBannerFillsItsRowExactly) {
  Result r = RunOnFile("ab\r\ncd\r\n", "", kCga40);
  const auto& s = r.waits.back().screen;
  ExpectRow(s, 40, 0, kTopBanner);
  ExpectRow(s, 40, 1, "ab");
  ExpectRow(s, 40, 3, kEndBanner);
  ExpectEndBlanks(s, 40, 4);
}

TEST(DrawPage, LinesOfExactlyTheWidthAndLongerAreCut) {
  std::string exact(80, 'e'), longer = std::string(80, 'L') + "TAIL";
  Result r = RunOnFile(exact + "\r\n" + longer + "\r\nnext\r\n", "");
  const auto& s = r.waits.back().screen;
  ExpectRow(s, 80, 1, exact);
  ExpectRow(s, 80, 2, std::string(80, 'L'));
  ExpectRow(s, 80, 3, "next");
  // With an offset the cut moves: the row shows bytes H to H + W - 1 of the line.
  Result shifted = RunOnFile(exact + "\r\n" + longer + "\r\nnext\r\n", Rights(3));
  ExpectRow(shifted.waits.back().screen, 80, 2, std::string(77, 'L') + "TAI");
  ExpectRow(shifted.waits.back().screen, 80, 3, "t");
}

TEST(DrawPage, TwentyOneLinesFillTheTextAreaWithTheEndBannerOnRow22) {
  Result r = RunOnFile(NumberedLines(21), "");
  const auto& s = r.waits.back().screen;
  ExpectRow(s, 80, 21, "Line 21");
  ExpectRow(s, 80, 22, kEndBanner);
}

TEST(DrawPage, EndMarkerInsideTheShownPartStartsANewRow) {
  Result r = RunOnFile("ab\x1a" "cd\r\nef\r\n", "");
  const auto& s = r.waits.back().screen;
  ExpectRow(s, 80, 1, "ab");
  ExpectRow(s, 80, 2, "cd");
  ExpectRow(s, 80, 3, "ef");
  ExpectRow(s, 80, 4, kEndBanner);
}

TEST(DrawPage, EndMarkerInThePassedOverPartGivesARowOfBlanks) {
  // With H 3 the marker at column 2 stops the passing over; the row is all row blanks
  // and "cdef" starts a row of its own, from which H leaves out 3 again.
  Result r = RunOnFile("ab\x1a" "cdef\r\nghijk\r\n", Rights(3));
  const auto& s = r.waits.back().screen;
  ExpectRow(s, 80, 1, "");
  ExpectRow(s, 80, 2, "f");
  ExpectRow(s, 80, 3, "jk");
}

TEST(DrawPage, EndMarkerInTheRestOfAnOverlongLineEndsThePage) {
  Result r = RunOnFile(std::string(85, 'x') + "\x1a" "more\r\nnext\r\n", "");
  const auto& s = r.waits.back().screen;
  ExpectRow(s, 80, 1, std::string(80, 'x'));
  ExpectEndBlanks(s, 80, 2);
}

TEST(DrawPage, LfOnlyFileIsOneLineWithLfGlyphs) {
  Result r = RunOnFile("one\ntwo\nthree\n", "");
  const auto& s = r.waits.back().screen;
  ExpectRow(s, 80, 1, "one\ntwo\nthree");
  ExpectRow(s, 80, 2, kEndBanner);
  ExpectEndBlanks(s, 80, 3);
}

TEST(DrawPage, FileEndingInTwoEndMarkersHidesTheEndBanner) {
  Result r = RunOnFile("ab\r\ncd\r\n\x1a\x1a", "");
  const auto& s = r.waits.back().screen;
  ExpectRow(s, 80, 2, "cd");
  ExpectEndBlanks(s, 80, 3);
}

TEST(DrawPage, EveryByteButCrAndEndMarkerIsAGlyph) {
  std::string bytes;
  for (int b = 0; b < 256; ++b)
    if (b != 0x0D && b != 0x1A) bytes += char(b);
  Result r = RunOnFile(bytes + "\r\n", "");
  const auto& s = r.waits.back().screen;
  ExpectRow(s, 80, 1, bytes.substr(0, 80));
  // The rest of that line is cut; the end banner follows.
  ExpectRow(s, 80, 2, kEndBanner);
}

// On the end marker behind the end banner nothing is written; in the shadowed case
// the previous page is copied to the display again.
TEST(DrawPage, TopOnTheEndMarkerKeepsThePage) {
  for (u16 equipment : {kCga, kCga40}) {
    Result r = RunOnFile("ab\r\ncd\r\n", kPgDn + kDown, equipment);
    ASSERT_EQ(r.waits.size(), 3u);
    EXPECT_EQ(r.waits[2].pageTop, 71);
    EXPECT_EQ(r.waits[2].screen, r.waits[1].screen);
    size_t writes = r.waits[2].videoWrites - r.waits[1].videoWrites;
    EXPECT_EQ(writes, equipment == kCga ? 2000u : 0u);
  }
}

TEST(DrawPage, ShadowedPageReachesTheDisplayInOneCopy) {
  Result r = RunOnFile(NumberedLines(40), kPgDn);
  EXPECT_EQ(r.waits[1].videoWrites - r.waits[0].videoWrites, 2000u);
  Result forty = RunOnFile(NumberedLines(40), kPgDn, kCga40);
  EXPECT_EQ(forty.waits[1].videoWrites - forty.waits[0].videoWrites, 23u * 40);
}

}  // namespace
}  // namespace pagertest
