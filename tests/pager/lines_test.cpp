// SPDX-License-Identifier: MIT
// Line stepping over a loaded text buffer.
#include <gtest/gtest.h>

#include "pager/lines.h"
#include "pager_fixture.h"

namespace pagertest {
namespace {

// The two-line sample: line starts 0, 41, 45, 48 and 71; 72 is the final end marker.
struct StepCase {
  const char* name;
  bool forward;
  u16 from, count, result;
};

class SampleSteps : public testing::TestWithParam<StepCase> {};

TEST_P(SampleSteps, GiveTheLineStart) {
  const StepCase& c = GetParam();
  RunOnFile("ab\r\ncd\r\n", "");
  ASSERT_EQ(EndMarkerOffset, 72);
  EXPECT_EQ(c.forward ? StepForward(c.from, c.count) : StepBack(c.from, c.count), c.result);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SampleSteps,
    testing::Values(StepCase{"F0by1", true, 0, 1, 41}, StepCase{"F0by2", true, 0, 2, 45},
                    StepCase{"F0by3", true, 0, 3, 48}, StepCase{"F0by4", true, 0, 4, 71},
                    StepCase{"F0by5", true, 0, 5, 48}, StepCase{"F0by23", true, 0, 23, 48},
                    StepCase{"F48by1", true, 48, 1, 71}, StepCase{"F71by1", true, 71, 1, 48},
                    StepCase{"F71by23", true, 71, 23, 48}, StepCase{"B72by1", false, 72, 1, 48},
                    StepCase{"B71by1", false, 71, 1, 48}, StepCase{"B72by2", false, 72, 2, 45},
                    StepCase{"B72by3", false, 72, 3, 41}, StepCase{"B72by4", false, 72, 4, 0},
                    StepCase{"B72by23", false, 72, 23, 0}, StepCase{"B41by1", false, 41, 1, 0},
                    StepCase{"B46by0", false, 46, 0, 45}, StepCase{"B45by0", false, 45, 0, 45},
                    StepCase{"B44by0LfBelongsToNextLine", false, 44, 0, 45},
                    StepCase{"B43by0CrBelongsToItsLine", false, 43, 0, 41}, StepCase{"B0by0", false, 0, 0, 0},
                    StepCase{"B0by1", false, 0, 1, 0}, StepCase{"B0by23", false, 0, 23, 0}),
    [](const auto& p) { return p.param.name; });

TEST(Steps, TextBeginningWithLfStartsItsFirstLineAt42) {
  RunOnFile("\nab\r\n", "");
  EXPECT_EQ(StepForward(0, 1), 42);
  EXPECT_EQ(StepBack(42, 1), 0);
}

TEST(Steps, ForwardFromKLinesAboveTheEndBanner) {
  // 5 text lines: the end banner line is 5 lines below line 1 (offset 41).
  RunOnFile(NumberedLines(5), "");
  u16 banner = StepBack(EndMarkerOffset, 1);
  u16 firstMarker = u16(EndMarkerOffset - 1);
  EXPECT_EQ(StepForward(41, 5), banner);
  EXPECT_EQ(StepForward(41, 6), firstMarker);
  for (u16 n : {7, 8, 23, 1000}) EXPECT_EQ(StepForward(41, n), banner) << n;
}

TEST(Steps, BackBy23FromTheEndShowsTheLast23Lines) {
  RunOnFile(NumberedLines(30), "");
  // The 23 lines ending with the end banner start with text line 9.
  u16 top = StepBack(EndMarkerOffset, 23);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(sim::Pc().textBuffer) + top, 6), "Line 9");
  RunOnFile(NumberedLines(10), "");
  EXPECT_EQ(StepBack(EndMarkerOffset, 23), 0);
}

TEST(Steps, LfOnlyTextIsOneLine) {
  RunOnFile("one\ntwo\nthree\n", "");
  EXPECT_EQ(StepForward(41, 1), StepBack(EndMarkerOffset, 1));
}

TEST(Steps, CrCrLfIsALineEndThenAnEmptyLine) {
  RunOnFile("a\r\r\nb\r\n", "");
  EXPECT_EQ(StepForward(41, 1), 43);  // the empty line
  EXPECT_EQ(StepForward(43, 1), 45);  // "b", the LF belonging to the second line end
  EXPECT_EQ(StepBack(44, 0), 45);
}

TEST(Steps, EndMarkerInsideALine) {
  // Lines: 41 "aa", 45 "bb\x1a" "cc", 52 "dd".
  RunOnFile("aa\r\nbb\x1a" "cc\r\ndd\r\n", "");
  EXPECT_EQ(StepForward(0, 5), 41);   // stops one line above the line holding the marker
  EXPECT_EQ(StepForward(41, 3), 41);
  EXPECT_EQ(StepForward(45, 1), 41);  // from the line holding it: one line up
  EXPECT_EQ(StepBack(52, 1), 45);     // stepping up passes over markers
}

TEST(Steps, EndMarkerAtALineStart) {
  // Lines: 41 "aa", 45 the marker, then "bb".
  RunOnFile("aa\r\n\x1a" "bb\r\n", "");
  EXPECT_EQ(StepForward(41, 1), 45);
  EXPECT_EQ(StepForward(41, 2), 41);
  EXPECT_EQ(StepForward(0, 9), 41);
}

}  // namespace
}  // namespace pagertest
