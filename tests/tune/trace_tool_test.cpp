// SPDX-License-Identifier: MIT
// tune-trace as a program driven from outside: its arguments, its lines, its exit code.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace {

using pbtest::RunProgram;

struct TraceCase {
  const char* name;
  std::vector<std::string> args;
  const char* out;
};

// Failures name the case rather than dump its bytes.
void PrintTo(const TraceCase& c, std::ostream* os) { *os << c.name; }

const TraceCase kTraceCases[] = {
    {"NoteAtDefaults", {"C"}, "setup\ndivisor 1140\non\nwait 448\noff\nwait 64\noff\n"},
    {"EmptyStringOnlySetsUp", {""}, "setup\n"},
    {"StateCarriesAcrossArguments", {"O3", "C"}, "setup\noff\ndivisor 2280\non\nwait 448\noff\nwait 64\noff\n"},
    {"RedundantSpeakerOffsAllPrinted", {"P", "P"}, "setup\noff\noff\noff\noff\n"},
    {"HeldNoteEndsWithItsString", {"MLC", "N0"}, "setup\ndivisor 1140\non\nwait 512\noff\nwait 512\noff\n"},
    {"RepeatedSpeakerOnPrinted", {"MLCC"}, "setup\ndivisor 1140\non\nwait 512\ndivisor 1140\non\nwait 512\noff\n"},
    {"PauseZeroAndAShortRest", {"MS T32 P0 L64 N"}, "setup\noff\nwait 90\noff\nwait 30\noff\n"},
    // The notes instead of the operations: O2's A is 440 Hz, MIDI note 69; a legato
    // tone goes on through the rest behind it.
    {"NotesListing", {"--notes", "O2 A", "ML C- N0"},
     "start     unit    note  length sound silent hz    midi tempo articulation\n"
     "0:00.000  0       A2    1/4    448   64     440   69   120   normal\n"
     "0:00.521  512     Cb2   1/4    512   0      247   59   120   legato\n"
     "0:01.042  1024    rest  1/4    512   0      -     -    120   legato\n"},
    {"NotesOnlyAsTheFirstArgument", {"C", "--notes"},
     "setup\ndivisor 1140\non\nwait 448\noff\nwait 64\noff\nwait 448\noff\nwait 64\ndivisor 904\non\nwait 448\noff\nwait 64\noff\n"},
};

class TuneTrace : public ::testing::TestWithParam<TraceCase> {};

TEST_P(TuneTrace, PrintsTheOperations) {
  std::vector<std::string> argv = {TUNE_TRACE_PATH};
  argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
  std::string out;
  EXPECT_EQ(RunProgram(argv, &out), 0);
  EXPECT_EQ(out, GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Tool, TuneTrace, ::testing::ValuesIn(kTraceCases),
                         [](const auto& test) { return std::string(test.param.name); });

// Without arguments the built-in tune is played: the same as its seven strings
// given as arguments in their order.
TEST(TuneTraceTool, WithoutArgumentsPlaysTheTune) {
  const std::string setup = "L8 T170 MS", a = "O3DEFGAFA4G+EG+4GE-G4DEFGAFAO4DCO3AFAO4C2",
                    b = "O3DEFGAFA4G+EG+4GE-G4DEFGAFAO4DO3AFAO4DO3D2",
                    c = "ABO4C+DEC+E4FC+F4EC+E4O3ABO4C+DECE4FC+F4E2",
                    d = "O3ABO4C+DEC+E4FC+F4EC+E4O3ABO4C+DECE4FC+F4E2";
  std::string tune, strings;
  EXPECT_EQ(RunProgram({TUNE_TRACE_PATH}, &tune), 0);
  EXPECT_EQ(RunProgram({TUNE_TRACE_PATH, setup, a, b, c, d, a, b}, &strings), 0);
  EXPECT_EQ(tune, strings);
  EXPECT_TRUE(tune.starts_with("setup\noff\ndivisor 2031\non\nwait 135\noff\nwait 45\ndivisor 1809\n")) << tune;
  EXPECT_TRUE(tune.ends_with("wait 540\noff\nwait 180\noff\n")) << tune;
}

}  // namespace
