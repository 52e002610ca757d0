// SPDX-License-Identifier: MIT
// The key loop on the 30-line sample: key sequences against the top line, the picture
// and whether the page was drawn.
#include <gtest/gtest.h>

#include <cstring>

#include "pager_fixture.h"

namespace pagertest {
namespace {

// The sample's 32 lines: 0 the top banner, 1 to 30 the text, 31 the end banner; 32
// stands for the end marker behind the end banner (a line start of an empty line).
constexpr int kTopBannerLine = 0, kEndBannerLine = 31, kOnEndMarker = 32;

// Line starts found by scanning the loaded buffer for CR (LF), independently of the
// line stepping under test.
std::vector<u16> LineStarts() {
  std::vector<u16> starts{0};
  const u8* b = sim::Pc().textBuffer;
  for (u32 i = 0; i < EndMarkerOffset; ++i) {
    if (b[i] == '\r') {
      u32 next = i + 1 + (b[i + 1] == '\n');
      starts.push_back(u16(next));
    }
  }
  return starts;  // the last is the end marker's position
}

std::string LineText(int line) {
  if (line == kTopBannerLine) return kTopBanner;
  if (line == kEndBannerLine) return kEndBanner;
  return "Line " + std::to_string(line);
}

// The picture with `first` on row 0: lines down to the end banner, then blank rows.
void ExpectPicture(const std::vector<sim::Cell>& screen, int columns, int first) {
  for (int row = 0; row < 23; ++row) {
    int line = first + row;
    std::string want = line <= kEndBannerLine ? LineText(line).substr(0, columns) : "";
    ASSERT_EQ(RowText(screen, columns, row), want) << "row " << row;
    ASSERT_EQ(screen[row * columns].attr, line <= kEndBannerLine ? 0x71 : 0x07) << "row " << row;
  }
}

struct Sequence {
  const char* name;
  std::string keys;
  int top;       // line of PageTop after the last key
  int picture;   // line on row 0 of what the screen shows
  bool drawn;    // whether the last key drew the page
  u16 offset = 0;
};

class SampleSequences : public testing::TestWithParam<std::tuple<Sequence, u16>> {};

TEST_P(SampleSequences, MoveTheTopLine) {
  const auto& [c, equipment] = GetParam();
  Result r = RunOnFile(NumberedLines(30), c.keys, equipment);
  ASSERT_EQ(r.end, sim::End::KeysOut);
  std::vector<u16> starts = LineStarts();
  ASSERT_EQ(starts.size(), 33u);
  const Wait& last = r.waits.back();
  EXPECT_EQ(last.pageTop, starts[c.top]);
  EXPECT_EQ(last.horizontalOffset, c.offset);
  if (c.offset == 0) {
    ExpectPicture(last.screen, r.columns, c.picture);
  }
  if (r.waits.size() >= 2) {
    const Wait& before = r.waits[r.waits.size() - 2];
    // A drawing shows as video writes, except on the end marker without a shadow
    // screen, where the page drawing writes nothing.
    bool wrote = last.videoWrites != before.videoWrites;
    EXPECT_EQ(wrote, c.drawn && !(c.top == kOnEndMarker && equipment != kCga));
  }
}

const std::string kTwoDowns = kPgDn + kPgDn;

INSTANTIATE_TEST_SUITE_P(
    Sample30, SampleSequences,
    testing::Combine(
        testing::Values(
            Sequence{"AtStart", "", 0, 0, true},
            Sequence{"PgDn", kPgDn, 23, 23, true},
            Sequence{"PgDnTwiceEndBannerOnTop", kTwoDowns, 31, 31, true},
            Sequence{"PgDnThriceChangesNothing", kTwoDowns + kPgDn, 31, 31, true},
            Sequence{"DownFromEndBannerRestsOnTheMarker", kTwoDowns + kDown, kOnEndMarker, 31, true},
            Sequence{"DownAgainAlternates", kTwoDowns + kDown + kDown, 31, 31, true},
            Sequence{"UpFromTheMarker", kTwoDowns + kDown + kUp, 31, 31, true},
            Sequence{"SecondUpShowsLine30", kTwoDowns + kDown + kUp + kUp, 30, 30, true},
            Sequence{"PgUpFromTheMarkerIsTheEndPage", kTwoDowns + kDown + kPgUp, 9, 9, true},
            Sequence{"End", kEnd, 9, 9, true},
            Sequence{"PgDnAfterEndRestsOnTheMarker", kEnd + kPgDn, kOnEndMarker, 9, true},
            Sequence{"SecondPgDnAfterEnd", kEnd + kPgDn + kPgDn, 31, 31, true},
            Sequence{"PgUpFromEndPage", kEnd + kPgUp, 0, 0, true},
            Sequence{"UpAtTop", kUp, 0, 0, true},
            Sequence{"PgUpAtTop", kPgUp, 0, 0, true},
            Sequence{"DownThenUp", kDown + kDown + kUp, 1, 1, true},
            Sequence{"HomeFromTheEnd", kEnd + kRight + kHome, 0, 0, true},
            Sequence{"RightRightLeft", kRight + kRight + kLeft, 0, 0, true, 1},
            Sequence{"LeftAtZeroDrawsNothing", kDown + kLeft, 1, 1, false},
            Sequence{"EndKeepsTheOffset", kRight + kRight + kEnd, 9, 9, true, 2},
            Sequence{"F10BeforeAnySearch", kDown + kF10, 1, 1, true},
            Sequence{"PlainKeyIgnored", kDown + "x", 1, 1, false},
            Sequence{"UnknownExtendedKeyIgnored", kDown + kF1, 1, 1, false},
            Sequence{"EnterIgnored", kDown + "\r", 1, 1, false}),
        testing::Values(kCga, kCga40, kMono)),
    [](const auto& p) {
      const char* display = std::get<1>(p.param) == kCga ? "Cga" : std::get<1>(p.param) == kCga40 ? "Cga40" : "Mono";
      return std::string(std::get<0>(p.param).name) + "_" + display;
    });

TEST(KeyLoop, ShortFileEndIsTheHomePageButKeepsTheOffset) {
  Result r = RunOnFile(NumberedLines(21), kRight + kEnd);
  EXPECT_EQ(r.waits.back().pageTop, 0);
  EXPECT_EQ(r.waits.back().horizontalOffset, 1);
}

TEST(KeyLoop, RightWrapsFrom65535To0) {
  TempFile file(NumberedLines(3));
  sim::Config config;
  config.equipmentWord = kCga40;
  config.commandTail = file.path();
  config.keys = {0x00, 0x4D};
  static std::vector<u16> offsets;
  offsets.clear();
  sim::Run(config, [] {
    sim::Pc().onKeyWait = [] {
      if (offsets.empty()) HorizontalOffset = 65535;
      offsets.push_back(HorizontalOffset);
    };
    ProgramMain();
  });
  EXPECT_EQ(offsets, (std::vector<u16>{65535, 0}));
}

TEST(KeyLoop, EscQuitsWithExitCode0) {
  Result r = RunOnFile(NumberedLines(30), kPgDn + kEsc + kPgDn);
  EXPECT_EQ(r.end, sim::End::Exit);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.waits.size(), 2u);  // nothing read after Esc
}

TEST(KeyLoop, EndMarkerInsideALineStopsPagingButNotEnd) {
  // Line 3 ("thr", 1Ah, "ee") holds an end marker: Down from it moves up one line and
  // PgDn from above never passes it; End, and Up from there, reach the text behind it.
  std::string text = "one\r\ntwo\r\nthr\x1a" "ee\r\n" + NumberedLines(30);
  Result r = RunOnFile(text, kDown + kDown + kDown + kDown + kPgDn + kEnd + kUp);
  ASSERT_EQ(r.waits.size(), 8u);
  auto lineAt = [](u16 offset) {
    const char* b = reinterpret_cast<const char*>(sim::Pc().textBuffer) + offset;
    return std::string(b, std::strchr(b, '\r'));
  };
  std::vector<std::string> tops;
  for (const Wait& w : r.waits) tops.push_back(lineAt(w.pageTop));
  EXPECT_EQ(tops, (std::vector<std::string>{std::string(kTopBanner), "one", "two", "thr\x1a" "ee", "two", "two",
                                            "Line 9", "Line 8"}));
}

}  // namespace
}  // namespace pagertest
