// SPDX-License-Identifier: MIT
// bravolt --check: the lines it prints for music strings from the arguments and from
// standard input, the numbering of the strings and the columns, the quoting of the
// symbols, its exit status, the options it refuses, and that it opens no sound
// device.
#include <gtest/gtest.h>

#include <cstdio>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace {

using namespace pbtest;

struct CheckCase {
  const char* name;
  std::vector<std::string> args;  // behind "bravolt"
  std::string input;              // standard input
  int exitCode;
  std::string out;                // standard output, exactly
  std::string err;                // standard error, exactly
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

const char kDigit[] = "skipped: a digit where no number is read\n";

const CheckCase kCheckCases[] = {
    // Nothing to say: no line, status 0.
    {"TheBuiltInTune", {"--check"}, "", 0, "", ""},
    {"PlainStrings", {"--check", "T120 L8 O4 CDEFGAB O5 C4", "MS P4 N40 C#8 D-"}, "", 0, "", ""},
    {"EmptyString", {"--check", ""}, "", 0, "", ""},
    {"EmptyStandardInput", {"--check", "-"}, "", 0, "", ""},
    {"StringsWithOtherOptions", {"-q", "--volume=10", "--check", "--program=5", "CDE"}, "", 0, "", ""},
    // What the notation's rules skip or ignore, one line each.
    {"FourthDigit", {"--check", "T1200C"}, "", 1, std::string("string 1:5: '0' ") + kDigit, ""},
    {"DigitBehindAComma", {"--check", "C,4"}, "", 1, std::string("string 1:3: '4' ") + kDigit, ""},
    {"LetterNoCommand", {"--check", "CXD"}, "", 1, "string 1:2: 'X' skipped: no command\n", ""},
    {"MTakesANote", {"--check", "MCD"}, "", 1,
     "string 1:1: M takes 'C', which is not L, N or S: the articulation stays\n", ""},
    {"OctaveSeven", {"--check", "O7C"}, "", 1, "string 1:1: O 7 is above 6: the octave stays\n", ""},
    {"UpPastSix", {"--check", ">>>C"}, "", 1, "string 1:3: > in octave 6, the highest: the octave stays\n", ""},
    {"SignApart", {"--check", "C #"}, "", 1,
     "string 1:3: '#' skipped: a sign goes directly behind its note letter\n", ""},
    {"NoteLength65", {"--check", "C65"}, "", 1,
     "string 1:1: length 65 is not 1 to 64: the note takes the current length\n", ""},
    {"ManyInOneString", {"--check", "T31 L0 O N97 N90 P0 P C-- C4. <<<<<"}, "", 1,
     "string 1:1: T 31 is below 32: the tempo stays\n"
     "string 1:5: L 0 is not 1 to 64: the length stays\n"
     "string 1:8: O without a number: the octave stays\n"
     "string 1:10: N 97 is above 96: no note, no rest\n"
     "string 1:14: N 90 is above 84: a rest\n"
     "string 1:18: P 0: no pause\n"
     "string 1:21: P without a number: no pause\n"
     "string 1:25: '-' skipped: a note takes one sign\n"
     "string 1:29: '.' skipped: there are no dotted notes\n"
     "string 1:35: < in octave 0, the lowest: the octave stays\n",
     ""},
    // Strings counted from 1 over all of them, the arguments' and standard input's in
    // their order; the columns from 1 in each.
    {"StringsNumbered", {"--check", "C", "  X", "Y Z"}, "", 1,
     "string 2:3: 'X' skipped: no command\nstring 3:1: 'Y' skipped: no command\nstring 3:3: 'Z' skipped: no command\n", ""},
    {"StateCarriesOver", {"--check", "O6", ">", "O0", "<"}, "", 1,
     "string 2:1: > in octave 6, the highest: the octave stays\nstring 4:1: < in octave 0, the lowest: the octave stays\n",
     ""},
    {"LinesOfStandardInput", {"--check", "-"}, "CDE\nX\n\n>>>\n", 1,
     "string 2:1: 'X' skipped: no command\nstring 4:3: > in octave 6, the highest: the octave stays\n", ""},
    {"ArgumentsAroundStandardInput", {"--check", "X", "-", "Y"}, "Z\n", 1,
     "string 1:1: 'X' skipped: no command\nstring 2:1: 'Z' skipped: no command\nstring 3:1: 'Y' skipped: no command\n",
     ""},
    {"StringLikeAnOption", {"--check", "--", "-C"}, "", 1,
     "string 1:1: '-' skipped: a sign goes directly behind its note letter\n", ""},
    // Symbols quoted as the program's other messages quote texts from outside.
    {"QuotedSymbols", {"--check", "'\x7f\x80\xc3\xa9"}, "", 1,
     "string 1:1: ''\\''' skipped: no command\n"
     "string 1:2: $'\\x7F' skipped: no command\n"
     "string 1:3: $'\\x80' skipped: no command\n"
     "string 1:4: $'\\xC3' skipped: no command\n"
     "string 1:5: $'\\xA9' skipped: no command\n",
     ""},
    {"MTakesAByte", {"--check", "M\xff"}, "", 1,
     "string 1:1: M takes $'\\xFF', which is not L, N or S: the articulation stays\n", ""},
    {"MAtTheEnd", {"--check", "C M "}, "", 1, "string 1:3: M at the end of the string: the articulation stays\n", ""},
    // The check plays nothing and writes no file: options of output are refused.
    {"WithNotes", {"--check", "--notes", "C"}, "", 2, "",
     "bravolt: --check only reads the strings and takes no '--notes'; try 'bravolt --help'\n"},
    {"NotesFirst", {"--notes", "C", "--check"}, "", 2, "",
     "bravolt: --check only reads the strings and takes no '--notes'; try 'bravolt --help'\n"},
    {"WithOutput", {"--check", "-o", "x.wav", "C"}, "", 2, "",
     "bravolt: --check only reads the strings and takes no '--output'; try 'bravolt --help'\n"},
    {"WithFormat", {"--format=midi", "--check", "-o", "-"}, "", 2, "",
     "bravolt: --check only reads the strings and takes no '--output'; try 'bravolt --help'\n"},
    {"TakesNoValue", {"--check=all"}, "", 2, "", "bravolt: option '--check=all' takes no value; try 'bravolt --help'\n"},
};

class Check : public ::testing::TestWithParam<CheckCase> {};

// Run with no sound driver that works: the check opens no device, so it is not
// refused for want of one.
TEST_P(Check, LinesAndExitStatus) {
  const CheckCase& c = GetParam();
  std::vector<std::string> argv = {BRAVOLT_PATH};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  Ran ran = RunWithInput(argv, c.input, Environment({"SDL_AUDIODRIVER=no-such-driver"}));
  EXPECT_EQ(ran.exitCode, c.exitCode);
  EXPECT_EQ(ran.out, c.out);
  EXPECT_EQ(ran.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(CommandLine, Check, ::testing::ValuesIn(kCheckCases),
                         [](const auto& test) { return std::string(test.param.name); });

// Each line of the check names its place so that an editor can go there: the column
// of every skipped symbol holds that symbol.
TEST(CommandLineCheck, ColumnsPointAtTheSymbols) {
  const std::string music = "T1200 C,4 X# H  L8,16 ?";
  Ran ran = RunWithInput({BRAVOLT_PATH, "--check", music});
  EXPECT_EQ(ran.exitCode, 1);
  size_t lines = 0;
  for (size_t at = 0; at < ran.out.size();) {
    size_t end = ran.out.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    std::string line = ran.out.substr(at, end - at);
    at = end + 1;
    ++lines;
    unsigned column = 0;
    char quoted = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "string 1:%u: '%c' skipped", &column, &quoted), 2) << line;
    ASSERT_GE(column, 1u);
    ASSERT_LE(column, music.size());
    EXPECT_EQ(music[column - 1], quoted) << line;
  }
  // 0; 4; X #; H; 1 6; ?
  EXPECT_EQ(lines, 8u) << ran.out;
}

// A reader that goes away ends the check as it ends the listing: quietly by SIGPIPE
// (status 141 in the shell), also with more lines than a pipe holds.
TEST(CommandLineCheck, ReaderGoneEndsItQuietly) {
  TempDir dir;
  std::string out;
  int status = RunWithDefaultSignals(
      {"/bin/bash", "-c", R"("$0" --check "$1" 2>"$2" | head -c 10 >/dev/null; echo "${PIPESTATUS[0]}")", BRAVOLT_PATH,
       std::string(20000, 'X'), dir / "err"},
      &out);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "141\n");
  EXPECT_EQ(ReadText(dir / "err"), "");
}

// Standard output closed: the lines have nowhere to go, which is said, status 1.
TEST(CommandLineCheck, ClosedStandardOutputIsRefused) {
  Ran ran = RunWithInput({"/bin/sh", "-c", R"("$0" --check CDE >&-)", BRAVOLT_PATH});
  EXPECT_EQ(ran.exitCode, 1);
  EXPECT_EQ(ran.err, "bravolt: cannot write standard output: Bad file descriptor\n");
}

TEST(CommandLineCheck, HelpNamesIt) {
  Ran ran = RunWithInput({BRAVOLT_PATH, "--help"});
  EXPECT_EQ(ran.exitCode, 0);
  EXPECT_NE(ran.out.find("      --check        play nothing: list on standard output what the strings\n"),
            std::string::npos);
  EXPECT_NE(ran.out.find("With --check: 0 when nothing was found, 1 when something was.\n"), std::string::npos);
}

}  // namespace
