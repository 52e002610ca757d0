// SPDX-License-Identifier: MIT
// The screen writer on a terminal of the xterm kind described by hand: small grids as
// the terminal shows them before, the grid it should show, and the bytes that take
// it from one to the other.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/screen_writer/looks.h"
#include "platform/linux/screen_writer/screen_writer.h"
#include "platform/linux/screen_writer/terminfo.h"

namespace {

lnx::TerminalFacts XtermFacts() {
  lnx::TerminalFacts f = {};
  f.colourCount = 256;
  f.pairCount = 65536;
  f.setsColours = true;
  f.placesCursor = true;
  f.backColourErase = true;
  f.autoMargins = true;
  f.eatsNewline = true;
  f.cursorHidden = "\033[?25l";
  f.cursorNormal = "\033[?12l\033[?25h";
  f.clearScreen = "\033[H\033[2J";
  f.moveTo = "\033[%i%p1%d;%p2%dH";
  f.home = "\033[H";
  f.rowTo = "\033[%i%p1%dd";
  f.columnTo = "\033[%i%p1%dG";
  f.right = "\033[%p1%dC";
  f.left = "\033[%p1%dD";
  f.up = "\033[%p1%dA";
  f.down = "\033[%p1%dB";
  f.down1 = "\n";
  f.carriageReturn = "\r";
  f.eraseToEnd = "\033[K";
  f.repeatLast = "%p1%c\033[%p2%{1}%-%db";
  f.deleteLine = "\033[M";
  f.deleteLines = "\033[%p1%dM";
  f.insertLine = "\033[L";
  f.insertLines = "\033[%p1%dL";
  f.attributesOff = "\033(B\033[m";
  f.coloursOff = "\033[39;49m";
  f.bold = "\033[1m";
  f.blink = "\033[5m";
  f.reverse = "\033[7m";
  f.underline = "\033[4m";
  f.foreground = "\033[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m";
  f.background = "\033[%?%p1%{8}%<%t4%p1%d%e%p1%{16}%<%t10%p1%{8}%-%d%e48;5;%p1%d%;m";
  return f;
}

std::string sent;
void Collect(const char* bytes, int length) { sent.append(bytes, size_t(length)); }

// A grid of cells from rows of text; an upper-case letter in `looks` gives the
// attribute of its cell (A 07h, B 1Eh, C 70h), a blank or a missing one 07h.
struct Grid {
  std::vector<std::vector<u16>> cells;
  bool cursor = false;
  int cursorRow = 0;
  int cursorColumn = 0;
};

Grid MakeGrid(std::vector<std::string> text, std::vector<std::string> looks = {}) {
  Grid g;
  for (size_t r = 0; r < text.size(); ++r) {
    std::vector<u16> row;
    for (size_t c = 0; c < text[r].size(); ++c) {
      char look = r < looks.size() && c < looks[r].size() ? looks[r][c] : 'A';
      u16 attribute = look == 'B' ? 0x1E : look == 'C' ? 0x70 : 0x07;
      row.push_back(u16(attribute << 8 | u8(text[r][c])));
    }
    g.cells.push_back(row);
  }
  return g;
}

lnx::Frame FrameOf(const Grid& g) {
  lnx::Frame frame = {};
  for (size_t r = 0; r < g.cells.size(); ++r) frame.rows[r] = g.cells[r].data();
  frame.rowCount = int(g.cells.size());
  frame.columns = int(g.cells[0].size());
  frame.cursorVisible = g.cursor;
  frame.cursorRow = g.cursorRow;
  frame.cursorColumn = g.cursorColumn;
  return frame;
}

struct Case {
  const char* name;
  int terminalRows;
  int terminalColumns;
  Grid before;
  Grid after;
  std::string bytes;  // what the writer sends for `after`
};

// The bytes of taking the screen over and of a first frame.
std::string FirstFrame(const Case& c) {
  static lnx::TerminalFacts facts = XtermFacts();
  lnx::PrepareLooks(facts, false);
  lnx::StartWriter(facts, c.terminalRows, c.terminalColumns, Collect);
  sent.clear();
  lnx::BeginScreen("", 0, "", 0);
  lnx::Frame frame = FrameOf(c.before);
  lnx::WriteFrame(frame);
  return sent;
}

TEST(ScreenWriter, BytesFromBeforeToAfter) {
    std::vector<Case> cases = {
      {"nothing changed", 10, 20, MakeGrid({"ab", "cd"}), MakeGrid({"ab", "cd"}), ""},
      // The cursor stands behind the last cell written (row 1, column 6).
      {"one cell: a step left and the glyph", 10, 20, MakeGrid({"abcdef", "ghijkl"}),
       MakeGrid({"abcdef", "ghiXkl"}), "\033[3DX"},
      {"one cell far off: the absolute motion", 10, 20, MakeGrid({"abcdef", "ghijkl"}),
       MakeGrid({"abcdXf", "ghijkl"}), "\033[1;5HX"},
      {"two cells near each other: the cells before and between written again", 10, 20, MakeGrid({"abcdef"}),
       MakeGrid({"aXcXef"}), "\raXcX"},
      {"a new look: only what changes in the rendition", 10, 20, MakeGrid({"abcd"}), MakeGrid({"abcd"}, {"ABBA"}),
       "\ra" + std::string("\033[93;44m") + "bc"},
      {"back to the plain look: a reset with the colours", 10, 20, MakeGrid({"abcd"}, {"BBBB"}),
       MakeGrid({"abcd"}, {"BBAA"}), "\rab\033[37;40mcd"},
      {"a run of one character: repeated", 10, 20, MakeGrid({"..........."}), MakeGrid({"=========.."}),
       "\r=\033[8b"},
      {"blanks to the row's end on a grid as wide as the terminal: erased", 10, 12,
       MakeGrid({"abcdefghijkl", "xyz         "}), MakeGrid({"ab          ", "xyz         "}), "\033[Hab\033[K"},
      {"a scroll by one row: one line deleted, one inserted", 10, 20,
       MakeGrid({"alpha", "bravo", "charlie", "delta", "echo.", "end.."}),
       MakeGrid({"bravo", "charlie", "delta", "echo.", "fox..", "end.."}),
       "\033[m\033[H\033[M\033[5d\033[L\033[37;40mfox.."},
      {"the cursor shown where asked", 10, 20, MakeGrid({"ab", "cd"}),
       [] {
         Grid g = MakeGrid({"ab", "cd"});
         g.cursor = true;
         g.cursorRow = 1;
         g.cursorColumn = 1;
         return g;
       }(),
       "\033[1D\033[?12l\033[?25h"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FirstFrame(c);
    sent.clear();
    lnx::Frame frame = FrameOf(c.after);
    lnx::WriteFrame(frame);
    EXPECT_EQ(sent, c.bytes);
  }
}

// Two rows with the same hash that differ (they are found by trying the first two
// cells of a row of dots): a wanted row that only hashes like a row the terminal shows
// elsewhere is written where it belongs, and no lines move for it.
TEST(ScreenWriter, RowWithTheHashOfAnotherIsNotTakenForIt) {
  constexpr int kColumns = 20;
  std::vector<std::string> byHash(1 << 16);
  std::string x, y;
  for (int a = 0x21; a < 0x7F && y.empty(); ++a) {
    for (int b = 0x21; b < 0x7F && y.empty(); ++b) {
      std::string row(kColumns, '.');
      row[0] = char(a);
      row[1] = char(b);
      Grid g = MakeGrid({row});
      u32 hash = lnx::RowHash(g.cells[0].data(), kColumns);
      ASSERT_LT(hash, byHash.size());
      if (byHash[hash].empty()) {
        byHash[hash] = row;
      } else {
        x = byHash[hash];
        y = row;
      }
    }
  }
  ASSERT_FALSE(y.empty()) << "no two rows of this kind share a hash";
  ASSERT_NE(x, y);

  // Row 1 is to show y; the terminal shows x, of the same hash, on row 0. Taken for y,
  // x would be moved down a line (all three rows change, and a move costs less than
  // the row it saves).
  std::string p(kColumns, 'p'), q(kColumns, 'q'), r(kColumns, 'r'), s(kColumns, 's');
  Case c = {"collision", 10, 40, MakeGrid({x, p, q}), MakeGrid({r, y, s}), ""};
  FirstFrame(c);
  sent.clear();
  lnx::Frame frame = FrameOf(c.after);
  lnx::WriteFrame(frame);
  EXPECT_EQ(sent.find("\033[L"), std::string::npos) << sent;
  EXPECT_EQ(sent.find("\033[M"), std::string::npos) << sent;
  EXPECT_NE(sent.find(y.substr(0, 2)), std::string::npos) << sent;
}

TEST(ScreenWriter, FirstFrameClearsThenWrites) {
  // The cursor hidden, the attributes reset; a grid smaller than the terminal is
  // cleared in the terminal's own colours, then every cell written in its look, row
  // by row.
  Case c = {"first", 10, 20, MakeGrid({"ab", "c "}), MakeGrid({"ab", "c "}), ""};
  EXPECT_EQ(FirstFrame(c), "\033[?25l\033(B\033[m\033[H\033[2J\033[37;40mab\n\rc ");
}

TEST(ScreenWriter, ForgottenScreenIsClearedAndRepainted) {
  Case c = {"forget", 10, 20, MakeGrid({"ab"}), MakeGrid({"ab"}), ""};
  FirstFrame(c);
  lnx::ForgetScreen(10, 20);
  sent.clear();
  lnx::Frame frame = FrameOf(c.after);
  lnx::WriteFrame(frame);
  // The look is not known either: reset first.
  EXPECT_EQ(sent, "\033[m\033[H\033[2J\033[37;40mab");
}

}  // namespace
