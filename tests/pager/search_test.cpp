// SPDX-License-Identifier: MIT
// The status rows and the search: prompt, messages, matches and the new top line.
#include <gtest/gtest.h>

#include <cstring>

#include "pager_fixture.h"

namespace pagertest {
namespace {

// The line that starts at `offset` of the loaded buffer, without its CR.
// The end marker behind the end banner, a line of its own, shows as "<end marker>".
std::string LineAt(u16 offset) {
  const u8* b = sim::Pc().textBuffer;
  if (offset == EndMarkerOffset - 1) return "<end marker>";
  std::string line;
  for (u32 i = offset; i < EndMarkerOffset && b[i] != '\r'; ++i) line += char(b[i]);
  return line;
}

// Cells `from` to `from + text.size()` of row `row` hold `text` in `attr`, and the rest
// of the row is blank (20h, 07h).
void ExpectStatusRow(const std::vector<sim::Cell>& screen, int columns, int row, const std::string& text, u8 attr) {
  for (int c = 0; c < columns; ++c) {
    sim::Cell want = c < int(text.size()) ? sim::Cell{u8(text[c]), attr} : sim::Cell{0x20, 0x07};
    ASSERT_EQ(screen[row * columns + c], want) << "row " << row << " column " << c;
  }
}

// Lines: 1 alpha, 2 has word, 3 beta, 4 word and word, 5 gamma, 6 last word, 7 end.
const std::string kWords = "alpha\r\nhas word\r\nbeta\r\nword and word\r\ngamma\r\nlast word\r\nend\r\n";

struct SearchCase {
  const char* name;
  std::string file;
  std::string keys;
  std::vector<std::string> tops;  // the top line at each key wait after the first
  std::string message;            // row 24 at the last wait: "" or "Not Found!"
};

class Searches : public testing::TestWithParam<std::tuple<SearchCase, u16>> {};

TEST_P(Searches, MoveTheTopToTheLineOfTheNextMatch) {
  const auto& [c, equipment] = GetParam();
  Result r = RunOnFile(c.file, c.keys, equipment);
  std::vector<std::string> tops;
  for (size_t i = 1; i < r.waits.size(); ++i) tops.push_back(LineAt(r.waits[i].pageTop));
  EXPECT_EQ(tops, c.tops);
  const Wait& last = r.waits.back();
  EXPECT_EQ(RowText(last.screen, r.columns, 24), c.message);
  EXPECT_EQ(last.messageShown, c.message.empty() ? 0 : 1);
  if (!c.message.empty()) ExpectStatusRow(last.screen, r.columns, 24, c.message, 0x0F);
  ExpectStatusRow(last.screen, r.columns, 23, "", 0x07);
}

const std::string kTop = kTopBanner, kEndLine = kEndBanner;

INSTANTIATE_TEST_SUITE_P(
    Table, Searches,
    testing::Combine(
        testing::Values(
            // The ReadLine wait is a wait too: "/" gives one wait for the line, then one for the next key.
            SearchCase{"WalkMatchesWithF10", kWords, "/word\r" + kF10 + kF10 + kF10,
                       {kTop, "has word", "word and word", "last word", "last word"}, "Not Found!"},
            SearchCase{"LowerFindsUpper", "x\r\nA WORD here\r\n", "/word\r", {kTop, "A WORD here"}, ""},
            SearchCase{"MixedFindsLower", "x\r\na word here\r\n", "/wOrD\r", {kTop, "a word here"}, ""},
            SearchCase{"HighBytesAreNotFolded", "x\r\ncaf\x82\r\n", "/CAF\x90\r", {kTop, kTop}, "Not Found!"},
            SearchCase{"HighBytesMatchThemselves", "x\r\ncaf\x82\r\n", "/caf\x82\r", {kTop, "caf\x82"}, ""},
            SearchCase{"EndBannerFoundFromAbove", kWords, "/end of FILE\r", {kTop, kEndLine}, ""},
            SearchCase{"FirstLineOfTheFileFromTheTop", kWords, "/alpha\r", {kTop, "alpha"}, ""},
            SearchCase{"TopBannerIsNeverSearched", kWords, "/top of file\r", {kTop, kTop}, "Not Found!"},
            SearchCase{"TopLineIsNeverSearched", kWords, kDown + "/alpha\r", {"alpha", "alpha", "alpha"}, "Not Found!"},
            SearchCase{"SearchStartsBelowTheTopLine", kWords, kDown + kDown + kDown + "/word\r",
                       {"alpha", "has word", "beta", "beta", "word and word"}, ""},
            SearchCase{"FromTheEndBannerNothingIsFound", kWords, kPgDn + "/end\r", {kEndLine, kEndLine, kEndLine},
                       "Not Found!"},
            SearchCase{"FromTheEndMarkerOnlyTheEndBanner", kWords, kPgDn + kDown + "/end\r",
                       {kEndLine, "<end marker>", "<end marker>", kEndLine}, ""},
            SearchCase{"NothingBehindAnEndMarkerIsFound", "a\r\nb\x1a" "c\r\nhidden\r\n", "/hidden\r", {kTop, kTop},
                       "Not Found!"},
            SearchCase{"TopLineHoldingAnEndMarkerSearchesFromTheLineAbove", "one\r\ntwo\x1a\r\n", kDown + kDown +
                       "/one\r", {"one", "two\x1a", "two\x1a", "one"}, ""},
            SearchCase{"TextHoldingAnEndMarkerMatchesNothing", "x\r\nab\x1a" "cd\r\n", "/b\x1a" "c\r", {kTop, kTop},
                       "Not Found!"},
            SearchCase{"PartialMatchRunsIntoTheEndMarker", "ab\r\nyz\x1a\x1a", "/yzq\r", {kTop, kTop}, "Not Found!"},
            SearchCase{"ThirtyOneCharactersAreTakenWhole", "x\r\n" + std::string(31, 'A') + "B\r\n",
                       "/" + std::string(31, 'a') + "c\r", {kTop, std::string(31, 'A') + "B"}, ""},
            SearchCase{"BackspaceEdits", kWords, "/gax\bmma\r", {kTop, "gamma"}, ""},
            SearchCase{"LfOnlyFileIsOneLine", "one\ntwo\nthree\n", "/e\r" + kF10 + kF10,
                       {kTop, "one\ntwo\nthree", kEndLine, kEndLine}, "Not Found!"},
            SearchCase{"EmptyTextDoesNothing", kWords, kDown + "/\r" + kF10, {"alpha", "alpha", "alpha", "alpha"}, ""},
            SearchCase{"EmptyTextReplacesTheOldOne", kWords, "/word\r/\r" + kF10,
                       {kTop, "has word", "has word", "has word", "has word"}, ""}),
        testing::Values(kCga, kCga40)),
    [](const auto& p) {
      return std::string(std::get<0>(p.param).name) + (std::get<1>(p.param) == kCga ? "_Cga" : "_Cga40");
    });

TEST(StatusRows, PromptAndHintWhileTyping) {
  for (u16 equipment : {kVga, kCga40, kMono}) {
    Result r = RunOnFile(kWords, "/", equipment);
    ASSERT_EQ(r.waits.size(), 2u);
    const Wait& typing = r.waits[1];
    int columns = r.columns;
    EXPECT_EQ(typing.messageShown, 1);
    ExpectStatusRow(typing.screen, columns, 23, "Search:", 0x70);
    ExpectStatusRow(typing.screen, columns, 24, "(F10 will repeat this search)", 0x0E);
    EXPECT_EQ(sim::Pc().cursorRow, 23);
    EXPECT_EQ(sim::Pc().cursorColumn, 7);
    EXPECT_EQ(sim::Pc().cursorShape, 0x0607);  // shown in the shape saved at start-up
  }
}

TEST(StatusRows, CursorIsHiddenAgainAndTheRowsBlankAfterTheText) {
  Result r = RunOnFile(kWords, "/beta\r");
  const Wait& after = r.waits.back();
  EXPECT_EQ(sim::Pc().cursorShape, 0x1F00);
  EXPECT_EQ(after.messageShown, 0);
  ExpectStatusRow(after.screen, 80, 23, "", 0x07);
  ExpectStatusRow(after.screen, 80, 24, "", 0x07);
}

TEST(StatusRows, AnyKeyAfterNotFoundBlanksOnlyTheStatusRows) {
  Result r = RunOnFile(kWords, "/zzz\rx");
  ASSERT_EQ(r.waits.size(), 4u);
  EXPECT_EQ(RowText(r.waits[2].screen, 80, 24), "Not Found!");
  EXPECT_EQ(r.waits[3].messageShown, 0);
  ExpectStatusRow(r.waits[3].screen, 80, 24, "", 0x07);
  // Shadowed: only rows 23 and 24 were copied, the page was not drawn again.
  EXPECT_EQ(r.waits[3].videoWrites - r.waits[2].videoWrites, 160u);
}

TEST(StatusRows, RepeatedMissShowsSearchingThenNotFoundAgain) {
  Result r = RunOnFile(kWords, "/zzz\r" + kF10);
  // F10: the key blanks the rows, then "Searching" and "Not Found!" each copy 160 cells,
  // then the page is drawn.
  EXPECT_EQ(r.waits[3].videoWrites - r.waits[2].videoWrites, 160u * 3 + 2000u);
  EXPECT_EQ(RowText(r.waits[3].screen, 80, 24), "Not Found!");
}

TEST(StatusRows, EscWhileAMessageShowsBlanksTheRowsFirst) {
  Result r = RunOnFile(kWords, "/zzz\r\x1b");
  EXPECT_EQ(r.exitCode, 0);
  size_t before = r.waits.back().videoWrites;
  ASSERT_EQ(sim::Pc().videoWrites.size() - before, 160u + 2000u);
  EXPECT_EQ(sim::Pc().videoWrites[before].index, 1840);
}

// "Searching" shows before the first byte of the comparison is read, and stays while
// the comparison runs, in the shadowed case too.
TEST(Search, SearchingIsOnTheScreenBeforeTheComparisonBegins) {
  for (u16 equipment : {kCga, kCga40}) {
    TempFile file(kWords);
    sim::Config config;
    config.equipmentWord = equipment;
    config.commandTail = file.path();
    std::string keys = "/zzz\r";
    config.keys.assign(keys.begin(), keys.end());
    static std::vector<std::pair<u16, bool>> reads;  // offset, "Searching" showing
    static bool searching, done;
    static int columns;
    reads.clear();
    searching = done = false;
    columns = ColumnsOf(equipment);
    sim::Run(config, [] {
      sim::Pc().onKeyWait = [] { searching = MessageShown == 1; };  // the prompt shows: the line is read next
      sim::Pc().onTextRead = [](u16 offset) {
        if (!searching || done) return;
        std::string row = RowText(sim::Pc().Screen(columns), columns, 24);
        done = row == "Not Found!";
        if (!done) reads.push_back({offset, row == "Searching"});
      };
      ProgramMain();
    });
    // No "z" in the text: the comparison reads each byte from line 1 (41) to the first
    // end marker once, in order, and is the last thing before "Not Found!".
    u16 firstMarker = u16(EndMarkerOffset - 1);
    size_t comparisonReads = firstMarker - 41 + 1;
    ASSERT_GE(reads.size(), comparisonReads);
    for (size_t i = 0; i < comparisonReads; ++i) {
      auto [offset, showing] = reads[reads.size() - comparisonReads + i];
      EXPECT_EQ(offset, 41 + i);
      EXPECT_TRUE(showing) << "read of " << offset;
    }
  }
}

TEST(Search, KeepsTheSidewaysOffset) {
  Result r = RunOnFile(kWords, kRight + kRight + "/gamma\r");
  EXPECT_EQ(r.waits.back().horizontalOffset, 2);
  EXPECT_EQ(LineAt(r.waits.back().pageTop), "gamma");
}

}  // namespace
}  // namespace pagertest
