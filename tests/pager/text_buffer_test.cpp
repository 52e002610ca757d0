// SPDX-License-Identifier: MIT
// Loading and framing a file into the text buffer.
#include <gtest/gtest.h>

#include "pager_fixture.h"

namespace pagertest {
namespace {

std::string Buffer(u16 from, u16 to) {
  const u8* b = sim::Pc().textBuffer;
  return std::string(b + from, b + to + 1);
}

const std::string kTop = std::string(kTopBanner) + "\r";
const std::string kEnd = std::string(kEndBanner) + "\r\x1a\x1a";

// How the end of a file is closed in front of the end banner. x is any ordinary byte.
struct EndCase {
  const char* name;
  std::string file;
  std::string kept;  // the file's bytes that stand between the banners
};

class EndOfFile : public testing::TestWithParam<EndCase> {};

TEST_P(EndOfFile, IsClosedByOneCrInFrontOfTheEndBanner) {
  const EndCase& c = GetParam();
  Result r = RunOnFile(c.file, "");
  ASSERT_EQ(r.end, sim::End::KeysOut);
  u16 e = u16(41 + c.kept.size() - 1);
  EXPECT_EQ(Buffer(0, 40), kTop);
  EXPECT_EQ(Buffer(41, e), c.kept);
  EXPECT_EQ(Buffer(u16(e + 1), u16(e + 25)), kEnd);
  EXPECT_EQ(EndMarkerOffset, e + 25);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EndOfFile,
    testing::Values(EndCase{"CrLf", "x\r\n", "x\r"}, EndCase{"CrLfEof", "x\r\n\x1a", "x\r"},
                    EndCase{"Cr", "x\r", "x\r"}, EndCase{"CrEof", "x\r\x1a", "x\r"},
                    EndCase{"Lf", "x\n", "x\r"}, EndCase{"LfEof", "x\n\x1a", "x\r"},
                    EndCase{"Plain", "x", "x\r"}, EndCase{"Eof", "x\x1a", "x\r"},
                    EndCase{"CrLfEofEof", "x\r\n\x1a\x1a", "x\r\n\x1a\r"},
                    EndCase{"CrCrLf", "x\r\r\n", "x\r\r"}, EndCase{"EofLf", "x\x1a\n", "x\x1a\r"},
                    // Two lines of two letters: the end banner is written over the last LF.
                    EndCase{"TwoLines", "ab\r\ncd\r\n", "ab\r\ncd\r"},
                    EndCase{"OneEmptyLine", "\r\n", "\r"},
                    EndCase{"LfOnlyLines", "one\ntwo\nthree\n", "one\ntwo\nthree\r"},
                    EndCase{"LeadingLf", "\nab\r\n", "\nab\r"},
                    EndCase{"EofInsideText", "ab\x1a" "cd\r\n", "ab\x1a" "cd\r"}),
    [](const auto& p) { return p.param.name; });

TEST(LoadFile, TwoLineFileHasItsEndMarkersAt71And72) {
  RunOnFile("ab\r\ncd\r\n", "");
  EXPECT_EQ(EndMarkerOffset, 72);
  EXPECT_EQ(sim::Pc().textBuffer[71], 0x1A);
  EXPECT_EQ(sim::Pc().textBuffer[70], 0x0D);
  EXPECT_EQ(Buffer(48, 69), kEndBanner);
}

// An empty file, or one of only an LF and/or a 1Ah: the top banner's CR closes the
// (empty) text, so the end banner follows directly at offset 41.
TEST(LoadFile, NearlyEmptyFilesPutTheEndBannerDirectlyBehindTheTopBanner) {
  for (std::string file : {std::string(), std::string("\n"), std::string("\x1a"), std::string("\n\x1a")}) {
    SCOPED_TRACE(testing::PrintToString(file));
    RunOnFile(file, "");
    EXPECT_EQ(Buffer(0, 40), kTop);
    EXPECT_EQ(Buffer(41, 65), kEnd);
    EXPECT_EQ(EndMarkerOffset, 65);
  }
}

TEST(LoadFile, FullCapacityReadsExactly65469BytesInOneRead) {
  std::string big(70000, 'a');
  for (size_t i = 99; i < big.size(); i += 100) big[i] = '\r';
  RunOnFile(big, "");
  EXPECT_EQ(sim::Pc().readFileCalls, 1u);
  // 65,469 bytes from offset 41 end at 65,509, an 'a': a CR is added behind it, and
  // the end banner ends at the last offset.
  EXPECT_EQ(sim::Pc().textBuffer[65509], 'a');
  EXPECT_EQ(sim::Pc().textBuffer[65510], '\r');
  EXPECT_EQ(EndMarkerOffset, 65535);
  EXPECT_EQ(Buffer(65511, 65535), kEnd);
}

TEST(LoadFile, SmallerMemoryCutsTheReadCount) {
  // 10 paragraphs: capacity 160, read count 93.
  std::string text(200, 'q');
  RunOnFile(text, "", kCga, 10);
  EXPECT_EQ(EndMarkerOffset, 41 + 93 + 25);
  EXPECT_EQ(sim::Pc().textBuffer[41 + 92], 'q');
  EXPECT_EQ(sim::Pc().textBuffer[41 + 93], '\r');
}

TEST(LoadFile, BytesStayAsRead) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += char(b);
  all += "\r\n";
  RunOnFile(all, "");
  EXPECT_EQ(Buffer(41, u16(41 + 255)), all.substr(0, 256));
}

// The failure exit: the same message whatever the cause, the cursor shape given back,
// the screen not cleared, exit code 1.
TEST(LoadFile, AFileThatCannotBeOpenedEndsWithTheMessage) {
  pbtest::TempDir dir;
  for (std::string tail : {std::string("/nonexistent/file"), std::string(""), std::string("   "), dir.path()}) {
    SCOPED_TRACE(tail);
    Result r = RunPager(tail, "\x1b", kCga);
    EXPECT_EQ(r.end, sim::End::Exit);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.stdoutText, "FILE NOT FOUND!!      \r\n");
    EXPECT_TRUE(r.waits.empty());
    EXPECT_EQ(sim::Pc().cursorShape, 0x0607);  // the shape the mode set gave
    EXPECT_EQ(sim::Pc().videoMode, 3);
  }
}

}  // namespace
}  // namespace pagertest
