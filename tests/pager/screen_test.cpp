// SPDX-License-Identifier: MIT
// Start-up, the display decision, the memory layout, the refreshes and the exits.
#include <gtest/gtest.h>

#include <algorithm>

#include "pager/screen.h"
#include "pager_fixture.h"

namespace pagertest {
namespace {

struct DisplayCase {
  const char* name;
  u16 equipment;
  int mode;        // -1: none set
  u16 segment;
  u16 columns;
  bool shadowed;
};

class DisplayDecision : public testing::TestWithParam<DisplayCase> {};

TEST_P(DisplayDecision, ChoosesModeMemoryColumnsAndShadow) {
  const DisplayCase& c = GetParam();
  Result r = RunOnFile("ab\r\ncd\r\n", "\x1b", c.equipment);
  sim::Machine& pc = sim::Pc();
  EXPECT_EQ(pc.videoMode, c.mode);
  EXPECT_EQ(pc.selectedSegment, c.segment);
  EXPECT_EQ(Screen.columns, c.columns);
  EXPECT_EQ(Screen.rows, 25);
  EXPECT_EQ(Screen.shadowed, c.shadowed);
  ASSERT_EQ(r.waits.size(), 1u);
  EXPECT_EQ(RowText(r.waits[0].screen, c.columns, 0), kTopBanner);
  EXPECT_EQ(RowText(r.waits[0].screen, c.columns, 1), "ab");

  // Shadowed: every video write lands at the start of a retrace interval with
  // interrupts masked. Unshadowed: nothing waits for a retrace.
  bool allSynced = std::all_of(pc.videoWrites.begin(), pc.videoWrites.end(), [](auto& w) { return w.synced; });
  EXPECT_EQ(allSynced, c.shadowed);
  if (!c.shadowed) {
    EXPECT_EQ(pc.retraceReads, 0u);
  }
  EXPECT_TRUE(pc.interruptsEnabled);
  for (auto& w : pc.videoWrites) EXPECT_EQ(w.segment, c.segment);
}

INSTANTIATE_TEST_SUITE_P(Table, DisplayDecision,
                         testing::Values(DisplayCase{"Vga00", kVga, 3, 0xB800, 80, true},
                                         DisplayCase{"Cga40_01", kCga40, 1, 0xB800, 40, false},
                                         DisplayCase{"Cga80_10", kCga, 3, 0xB800, 80, true},
                                         DisplayCase{"Mono11", kMono, -1, 0xB000, 80, false}),
                         [](const auto& p) { return p.param.name; });

TEST(StartUp, ClearScreenWritesEveryCellOnceAndCopiesAllOfThemWhenShadowed) {
  // ClearScreen then the first DrawPage; the first page of a 2-line file.
  Result shadowed = RunOnFile("ab\r\ncd\r\n", "", kCga);
  // ClearScreen's copy and DrawPage's copy: 2,000 cells each.
  EXPECT_EQ(shadowed.waits[0].videoWrites, 4000u);
  Result forty = RunOnFile("ab\r\ncd\r\n", "", kCga40);
  // 1,000 cells cleared, then 23 rows of 40 drawn straight into video memory.
  EXPECT_EQ(forty.waits[0].videoWrites, 1000u + 23 * 40);
}

TEST(StartUp, MonochromeKeepsWhatTheScreenShowedUntilTheLoad) {
  sim::Config config;
  config.equipmentWord = kMono;
  config.commandTail = "/nonexistent";
  sim::Reset(config);
  // Fill B000h with something from "before the pager started".
  sim::Run(config, [] {
    for (auto& c : sim::Pc().monoMemory) c = sim::Cell{'C', 0x07};
    ProgramMain();
  });
  EXPECT_EQ(sim::Pc().exitCode, 1);
  EXPECT_EQ(sim::Pc().monoMemory[0].ch, 'C');  // the screen is not cleared
  EXPECT_EQ(sim::Pc().videoMode, -1);
}

TEST(StartUp, DosVersion1OnlyWritesTheMessage) {
  TempFile file("ab\r\n");
  Result r = RunPager(file.path(), "\x1b", kCga, 4096, 1);
  EXPECT_EQ(r.end, sim::End::Exit);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.stdoutText, "Must use DOS 2 or later release\r\n");
  EXPECT_EQ(sim::Pc().videoMode, -1);
  EXPECT_EQ(sim::Pc().cursorShape, 0x0607);
  EXPECT_TRUE(sim::Pc().videoWrites.empty());
  EXPECT_EQ(sim::Pc().bufferParagraph, 0);
}

TEST(StartUp, LaysOutShadowStackAndBufferBehindTheProgram) {
  for (u16 equipment : {kCga, kCga40}) {
    RunOnFile("ab\r\n", "", equipment);
    sim::Machine& pc = sim::Pc();
    u16 shadow = equipment == kCga ? 250 : 0;  // 4,000 bytes in the shadowed case only
    EXPECT_EQ(pc.stackParagraph, pc.programEnd + shadow + 32);
    EXPECT_EQ(pc.bufferParagraph, pc.stackParagraph);
    if (equipment == kCga) {
      EXPECT_EQ(static_cast<void*>(Screen.shadow), static_cast<void*>(pc.nearMemory + (pc.programEnd - 0x191) * 16));
    }
  }
}

TEST(StartUp, HidesTheCursorAndEscGivesBackTheShapeReadAfterTheModeSet) {
  sim::Config config;
  TempFile file("ab\r\n");
  config.equipmentWord = kCga;
  config.commandTail = file.path();
  config.cursorShape = 0x0D0E;  // what the cursor had before; the mode set resets it
  config.keys = {0x1b};
  static u16 shapeWhileViewing;
  sim::Run(config, [] {
    sim::Pc().onKeyWait = [] { shapeWhileViewing = sim::Pc().cursorShape; };
    ProgramMain();
  });
  EXPECT_EQ(shapeWhileViewing, 0x1F00);
  EXPECT_EQ(sim::Pc().cursorShape, 0x0607);
  EXPECT_EQ(SavedCursorShape, 0x0607);
}

TEST(StartUp, MonochromeSavesTheShapeTheCursorHad) {
  TempFile file("ab\r\n");
  sim::Config config;
  config.equipmentWord = kMono;
  config.commandTail = file.path();
  config.cursorShape = 0x0B0C;
  config.keys = {0x1b};
  sim::Run(config, ProgramMain);
  EXPECT_EQ(sim::Pc().cursorShape, 0x0B0C);
}

TEST(Quit, BlanksTheWholeScreenInAttribute07AndEndsWithCode0) {
  for (u16 equipment : {kVga, kCga40, kMono}) {
    Result r = RunOnFile(NumberedLines(30), kPgDn + "\x1b", equipment);
    EXPECT_EQ(r.end, sim::End::Exit);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(std::all_of(r.final.begin(), r.final.end(), [](auto& c) { return c == sim::Cell{0x20, 0x07}; }));
  }
}

// The status-row copy touches cells 1,840 to 1,999 and no other.
TEST(Refresh, StatusRowsCopyOnlyCells1840To1999) {
  sim::Reset({});
  static u16 cells[2000];
  Screen = ScreenSurface{80, 25, cells, 1};
  RefreshStatusRows();
  auto& writes = sim::Pc().videoWrites;
  ASSERT_EQ(writes.size(), 160u);
  for (size_t i = 0; i < writes.size(); ++i) {
    EXPECT_EQ(writes[i].index, 1840 + i);
    EXPECT_TRUE(writes[i].synced);
  }
}

// The file name is the command tail with leading blanks (20h only) passed over.
struct TailCase {
  const char* name;
  std::string before, after;  // around the path of the folder holding the files
  bool opens;
  std::string firstLine;      // of the file that opened
};

class CommandTailRule : public testing::TestWithParam<TailCase> {};

TEST_P(CommandTailRule, GivesTheName) {
  const TailCase& c = GetParam();
  // A file whose name is "a b" and another "a", so that the rule is visible in which opens.
  pbtest::TempDir dir;
  for (std::string name : {"a", "a b", "a "}) dir.Write(name, "file " + name + "|\r\n");
  Result r = RunPager(c.before + dir.path() + c.after, "");
  EXPECT_EQ(r.exitCode == 1, !c.opens);
  if (c.opens) {
    ASSERT_EQ(r.waits.size(), 1u);
    EXPECT_EQ(RowText(r.waits[0].screen, 80, 1), c.firstLine);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, CommandTailRule,
                         testing::Values(TailCase{"TwoLeadingBlanks", "  ", "/a", true, "file a|"},
                                         TailCase{"SecondWordIsPartOfTheName", " ", "/a b", true, "file a b|"},
                                         TailCase{"TrailingBlankIsKept", "", "/a ", true, "file a |"},
                                         TailCase{"TabIsNoBlank", "\t", "/a", false, ""}),
                         [](const auto& p) { return p.param.name; });

}  // namespace
}  // namespace pagertest
