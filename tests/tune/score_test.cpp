// SPDX-License-Identifier: MIT
// What the interpreter tells the score (platform/score.h) on the simulated PC: each
// note, rest and pause as the text spelled it, at its place among the speaker
// operations, and the lines of the listing the simulated PC times from them.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/score.h"
#include "platform/shared/notes.h"
#include "platform/sim/sim.h"
#include "tune/music.h"
#include "tune/tune.h"

// Failures show the record.
std::ostream& operator<<(std::ostream& os, const PlayedNote& n) {
  return os << "{'" << char(n.command) << "' sign " << int(n.sign) << " octave " << int(n.octave) << " art "
            << int(n.articulation) << " number " << n.number << " length " << n.length << " " << n.frequency
            << " Hz T" << n.tempo << " whole " << n.wholeNote << "}";
}

namespace {

void FreshRun() {
  sim::Reset(sim::Config{});
  ResetPlayer();
}

void Play(const std::vector<std::string>& strings) {
  FreshRun();
  for (const std::string& s : strings) PlayMusic(MusicString{u16(s.size()), s.data()});
}

// The operations after the set-up, compactly ("d1140", "on", "off", "w448"), with a
// "|" where a note, rest or pause was told of.
std::string OpsWithTells() {
  const sim::Machine& m = sim::Pc();
  std::string text;
  size_t told = 0;
  for (size_t i = 0; i <= m.soundOps.size(); ++i) {
    for (; told < m.told.size() && m.told[told].op == i; ++told) text += " |";
    if (i == m.soundOps.size()) break;
    const std::string& op = m.soundOps[i];
    if (op == "setup") continue;
    text += " " + (op.rfind("divisor ", 0) == 0 ? "d" + op.substr(8) : op.rfind("wait ", 0) == 0 ? "w" + op.substr(5) : op);
  }
  return text.empty() ? text : text.substr(1);
}

struct Told {
  char command;
  char sign;
  u8 octave;
  u8 articulation;
  u16 number;
  u16 length;
  u16 frequency;
  u16 tempo;
  u16 wholeNote;
};

bool operator==(const Told& a, const PlayedNote& b) {
  return u8(a.command) == b.command && u8(a.sign) == b.sign && a.octave == b.octave &&
         a.articulation == b.articulation && a.number == b.number && a.length == b.length &&
         a.frequency == b.frequency && a.tempo == b.tempo && a.wholeNote == b.wholeNote;
}

bool Same(const PlayedNote& a, const PlayedNote& b) {
  return a.command == b.command && a.sign == b.sign && a.octave == b.octave && a.articulation == b.articulation &&
         a.number == b.number && a.length == b.length && a.frequency == b.frequency && a.tempo == b.tempo &&
         a.wholeNote == b.wholeNote;
}

struct TellCase {
  const char* name;
  std::vector<std::string> strings;
  const char* ops;  // after "setup", "|" where each is told of
  std::vector<Told> told;
};

void PrintTo(const TellCase& c, std::ostream* os) { *os << c.name; }

// At the start: tempo 120 (a whole note of 2,048 units), length 4, octave 4 (C of
// 1,046 Hz), normal articulation (7).
const TellCase kTellCases[] = {
    {"Note", {"C"}, "| d1140 on w448 off w64 off", {{'C', 0, 4, 7, 0, 4, 1046, 120, 2048}}},
    {"SignsAsSpelled", {"C#8 D- E+"}, "| d1076 on w224 off w32 | d1076 on w448 off w64 | d853 on w448 off w64 off",
     {{'C', '#', 4, 7, 0, 8, 1108, 120, 2048}, {'D', '-', 4, 7, 0, 4, 1108, 120, 2048},
      {'E', '+', 4, 7, 0, 4, 1397, 120, 2048}}},
    {"SignAtTheTextsEnd", {"C", "D#"}, "| d1140 on w448 off w64 off | d958 on w448 off w64 off",
     {{'C', 0, 4, 7, 0, 4, 1046, 120, 2048}, {'D', '#', 4, 7, 0, 4, 1244, 120, 2048}}},
    {"OctaveLimits", {"O0C- O6B#"}, "| d19552 on w448 off w64 | d142 on w448 off w64 off",
     {{'C', '-', 0, 7, 0, 4, 61, 120, 2048}, {'B', '#', 6, 7, 0, 4, 8372, 120, 2048}}},
    {"NumbersAndRests", {"N0 N50 N97 N85 N"}, "| w448 off w64 | d1076 on w448 off w64 | w448 off w64 | w448 off w64 off",
     {{'N', 0, 4, 7, 0, 4, 0, 120, 2048}, {'N', 0, 4, 7, 50, 4, 1108, 120, 2048},
      {'N', 0, 4, 7, 85, 4, 0, 120, 2048}, {'N', 0, 4, 7, 0, 4, 0, 120, 2048}}},
    // A pause silences first, then is told of, then waits.
    {"Pauses", {"P P4 MS T32 P3"}, "off | off | w512 off | w2560 off",
     {{'P', 0, 4, 7, 0, 0, 0, 120, 2048}, {'P', 0, 4, 7, 0, 4, 0, 120, 2048},
      {'P', 0, 4, 6, 0, 3, 0, 32, 7680}}},
    {"LegatoThroughARest", {"ML C N0 D"}, "| d1140 on w512 | w512 | d1015 on w512 off",
     {{'C', 0, 4, 8, 0, 4, 1046, 120, 2048}, {'N', 0, 4, 8, 0, 4, 0, 120, 2048},
      {'D', 0, 4, 8, 0, 4, 1174, 120, 2048}}},
    {"TempoAndLengthMidString", {"T32 L1 C T999 L64 C"}, "| d1140 on w6720 off w960 | d1140 on w2 off w1 off",
     {{'C', 0, 4, 7, 0, 1, 1046, 32, 7680}, {'C', 0, 4, 7, 0, 64, 1046, 999, 240}}},
    {"StateCarriesAcrossStrings", {"T170 L8 MS O3", "A"}, "off | d1355 on w135 off w45 off",
     {{'A', 0, 3, 6, 0, 8, 880, 170, 1440}}},
    {"NothingToTell", {"XH9 T31 O7 L65 N97 MB"}, "off", {}},
    {"EmptyText", {""}, "", {}},
};

class Tells : public ::testing::TestWithParam<TellCase> {};

TEST_P(Tells, AsSpelledAtTheirPlace) {
  const TellCase& c = GetParam();
  Play(c.strings);
  EXPECT_EQ(OpsWithTells(), c.ops);
  const std::vector<sim::Machine::Told>& told = sim::Pc().told;
  ASSERT_EQ(told.size(), c.told.size());
  for (size_t i = 0; i < told.size(); ++i) EXPECT_TRUE(c.told[i] == told[i].note) << "note " << i << ": " << told[i].note;
}

INSTANTIATE_TEST_SUITE_P(Score, Tells, ::testing::ValuesIn(kTellCases),
                         [](const auto& test) { return std::string(test.param.name); });

// Each of the tune's 152 notes is told of just before its divisor is written, in
// octave 3 or 4, as eighths or quarters or halves at T170, staccato.
TEST(Score, TheTunesNotesEachBeforeItsDivisor) {
  FreshRun();
  PlayTune();
  const sim::Machine& m = sim::Pc();
  ASSERT_EQ(m.told.size(), 152u);
  size_t divisors = 0;
  for (const std::string& op : m.soundOps) divisors += op.rfind("divisor ", 0) == 0;
  EXPECT_EQ(divisors, 152u);
  for (const sim::Machine::Told& t : m.told) {
    ASSERT_LT(t.op, m.soundOps.size());
    EXPECT_EQ(m.soundOps[t.op], "divisor " + std::to_string(1192730 / t.note.frequency));
    EXPECT_TRUE(t.note.command >= 'A' && t.note.command <= 'G') << t.note;
    EXPECT_TRUE(t.note.octave == 3 || t.note.octave == 4) << t.note;
    EXPECT_TRUE(t.note.length == 8 || t.note.length == 4 || t.note.length == 2) << t.note;
    EXPECT_EQ(t.note.tempo, 170);
    EXPECT_EQ(t.note.articulation, 6);
    EXPECT_EQ(t.note.wholeNote, 1440);
  }
}

// ---- The lines the simulated PC times ----------------------------------------------------

// The lines as the operations between the tells give them: each line's waits, as
// sounding while the speaker is on.
std::vector<notes::Line> LinesFromTheOperations() {
  const sim::Machine& m = sim::Pc();
  std::vector<notes::Line> lines;
  bool on = false;
  uint64_t now = 0;
  size_t next = 0;
  for (size_t i = 0; i <= m.soundOps.size(); ++i) {
    for (; next < m.told.size() && m.told[next].op == i; ++next) lines.push_back({m.told[next].note, now, 0, 0});
    if (i == m.soundOps.size()) break;
    const std::string& op = m.soundOps[i];
    if (op == "on") on = true;
    if (op == "off") on = false;
    if (op.rfind("wait ", 0) == 0) {
      uint64_t units = std::stoul(op.substr(5));
      now += units;
      (on ? lines.back().sound : lines.back().silent) += units;
    }
  }
  return lines;
}

struct LineCase {
  const char* name;
  std::vector<std::string> strings;
  std::vector<std::vector<uint64_t>> lines;  // start, sound, silent
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

const LineCase kLineCases[] = {
    {"NormalNotes", {"C D8"}, {{0, 448, 64}, {512, 224, 32}}},
    {"Staccato", {"MS C"}, {{0, 384, 128}}},
    // Legato notes touch; a rest behind one goes on sounding its tone, a legato rest
    // all of it, a normal rest its seven eighths; a pause and a string's end silence.
    {"HeldThroughRests", {"ML C N0 MN N0 N0"}, {{0, 512, 0}, {512, 512, 0}, {1024, 448, 64}, {1536, 0, 512}}},
    {"PauseSilencesAHeldTone", {"ML C P4 N0"}, {{0, 512, 0}, {512, 0, 512}, {1024, 0, 512}}},
    {"StringEndSilencesAHeldTone", {"ML C", "N0"}, {{0, 512, 0}, {512, 0, 512}}},
    {"PauseWithoutTime", {"C P D"}, {{0, 448, 64}, {512, 0, 0}, {512, 448, 64}}},
    {"TempoChangesMidString", {"L8 C T60 C T240 C"}, {{0, 224, 32}, {256, 448, 64}, {768, 112, 16}}},
};

class Lines : public ::testing::TestWithParam<LineCase> {};

TEST_P(Lines, TimedByTheSpeaker) {
  const LineCase& c = GetParam();
  Play(c.strings);
  std::vector<notes::Line> lines = sim::Pc().Lines(), traced = LinesFromTheOperations();
  ASSERT_EQ(lines.size(), c.lines.size());
  ASSERT_EQ(traced.size(), c.lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    std::vector<uint64_t> got = {lines[i].start, lines[i].sound, lines[i].silent};
    std::vector<uint64_t> fromOps = {traced[i].start, traced[i].sound, traced[i].silent};
    EXPECT_EQ(got, c.lines[i]) << "line " << i;
    EXPECT_EQ(fromOps, c.lines[i]) << "line " << i;
    EXPECT_TRUE(Same(lines[i].note, sim::Pc().told[i].note)) << "line " << i << ": " << lines[i].note;
  }
}

INSTANTIATE_TEST_SUITE_P(Score, Lines, ::testing::ValuesIn(kLineCases),
                         [](const auto& test) { return std::string(test.param.name); });

// The tune's lines end to end: 152 of them, each starting where the one before
// ended, 34,560 units in all, as the operations say.
TEST(Score, TheTunesLinesFillItsTime) {
  FreshRun();
  PlayTune();
  std::vector<notes::Line> lines = sim::Pc().Lines(), traced = LinesFromTheOperations();
  ASSERT_EQ(lines.size(), 152u);
  ASSERT_EQ(traced.size(), 152u);
  uint64_t end = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].start, end) << "line " << i;
    EXPECT_EQ(lines[i].start, traced[i].start) << "line " << i;
    EXPECT_EQ(lines[i].sound, traced[i].sound) << "line " << i;
    EXPECT_EQ(lines[i].silent, traced[i].silent) << "line " << i;
    EXPECT_EQ(lines[i].sound * 2, lines[i].silent * 6) << "staccato, line " << i;
    end = lines[i].start + lines[i].sound + lines[i].silent;
  }
  EXPECT_EQ(end, 34560u);
}

}  // namespace
