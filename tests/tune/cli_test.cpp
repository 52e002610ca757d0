// SPDX-License-Identifier: MIT
// The Linux bravolt's command line, without a sound server: its options and usage
// errors, music strings from the arguments and from standard input rendered with
// --output and measured against tune-trace's operations for the same strings, the
// volume's exact levels, and the outputs that cannot be written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/process.h"
#include "tests/tune/waves.h"

namespace {

using namespace pbtest;
using namespace tunetest;

std::string Repeat(const std::string& text, size_t times) {
  std::string repeated;
  for (size_t i = 0; i < times; ++i) repeated += text;
  return repeated;
}

// ---- Options -------------------------------------------------------------------------

struct OptionCase {
  const char* name;
  std::vector<std::string> args;
  int exitCode;
  const char* outStart;  // what standard output begins with
  const char* err;       // standard error, exactly
};

void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }

const OptionCase kOptionCases[] = {
    {"Help", {"--help"}, 0, "Usage: bravolt [OPTION]... [STRING]...\n", ""},
    {"ShortHelpAmongStrings", {"C", "-h", "D"}, 0, "Usage: bravolt [OPTION]... [STRING]...\n", ""},
    {"Version", {"--version"}, 0, "bravolt " PB_VERSION "\n", ""},
    {"UnknownShort", {"-x"}, 2, "", "bravolt: unknown option '-x'; try 'bravolt --help'\n"},
    {"UnknownInABundle", {"-qz", "C"}, 2, "", "bravolt: unknown option '-z'; try 'bravolt --help'\n"},
    {"UnknownLong", {"--loud"}, 2, "", "bravolt: unknown option '--loud'; try 'bravolt --help'\n"},
    {"UnknownLongQuoted", {"--\x1b]0;T\a"}, 2, "", "bravolt: unknown option $'--\\e]0;T\\a'; try 'bravolt --help'\n"},
    {"NoValueAllowed", {"--quiet=yes"}, 2, "", "bravolt: option '--quiet=yes' takes no value; try 'bravolt --help'\n"},
    {"OutputWithoutFile", {"C", "-o"}, 2, "", "bravolt: option '-o' needs a value; try 'bravolt --help'\n"},
    {"VolumeAboveRange", {"--volume=101", "C"}, 2, "",
     "bravolt: --volume takes a whole number from 0 to 100, not '101'; try 'bravolt --help'\n"},
    {"VolumeNotANumber", {"--volume", "-5"}, 2, "",
     "bravolt: --volume takes a whole number from 0 to 100, not '-5'; try 'bravolt --help'\n"},
    {"VolumeEmpty", {"--volume="}, 2, "", "bravolt: --volume takes a whole number from 0 to 100, not ''; try 'bravolt --help'\n"},
    // The notes' listing and the MIDI file.
    {"ProgramZero", {"--program=0", "-o", "x.mid"}, 2, "",
     "bravolt: --program takes a whole number from 1 to 128, not '0'; try 'bravolt --help'\n"},
    {"ProgramAboveRange", {"--program=129"}, 2, "",
     "bravolt: --program takes a whole number from 1 to 128, not '129'; try 'bravolt --help'\n"},
    {"ProgramNotANumber", {"--program", "lead"}, 2, "",
     "bravolt: --program takes a whole number from 1 to 128, not 'lead'; try 'bravolt --help'\n"},
    {"FormatUnknown", {"--format=mp3", "-o", "x.mp3"}, 2, "", "bravolt: --format takes wav or midi, not 'mp3'; try 'bravolt --help'\n"},
    {"FormatUpperCase", {"--format=MIDI", "-o", "x.mid"}, 2, "", "bravolt: --format takes wav or midi, not 'MIDI'; try 'bravolt --help'\n"},
    {"FormatWithoutOutput", {"--format=midi", "C"}, 2, "",
     "bravolt: option '--format' needs --output, whose kind of file it chooses; try 'bravolt --help'\n"},
    {"NotesWithOutput", {"--notes", "-o", "x.mid", "C"}, 2, "",
     "bravolt: --notes lists the notes on standard output and takes no '--output'; try 'bravolt --help'\n"},
    {"NotesWithFormat", {"C", "--format=wav", "--notes"}, 2, "",
     "bravolt: --notes lists the notes on standard output and takes no '--format'; try 'bravolt --help'\n"},
    {"NotesTakesNoValue", {"--notes=all"}, 2, "", "bravolt: option '--notes=all' takes no value; try 'bravolt --help'\n"},
    {"HelpNamesTheNewOptions", {"--help"}, 0,
     "Usage: bravolt [OPTION]... [STRING]...\n"
     "Play music strings as the PC speaker would, or the built-in tune when no\n"
     "STRING is given. A STRING of - reads music strings from standard input, one\n"
     "per line. The strings are played in order, each going on with the tempo,\n"
     "length, octave and articulation that the one before left. At most 256\n"
     "strings are taken, each at most 65,535 bytes long.\n"
     "\n"
     "  -o, --output=FILE  write the sound into FILE as WAV (48 kHz, mono, 16-bit)\n"
     "                     instead of playing it, or the notes as a MIDI file when\n"
     "                     FILE ends in .mid or .midi; - is standard output\n"
     "      --format=KIND  the kind of file --output writes: wav or midi\n"
     "      --program=N    the MIDI file's instrument, General MIDI program 1 to 128\n"
     "                     (default 81, Lead 1 (square))\n"
     "      --notes        list the notes on standard output instead of playing\n",
     ""},
};

class Options : public ::testing::TestWithParam<OptionCase> {};

TEST_P(Options, ExitCodeAndOutputs) {
  std::vector<std::string> argv = {BRAVOLT_PATH};
  argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
  Ran ran = RunWithInput(argv);
  EXPECT_EQ(ran.exitCode, GetParam().exitCode);
  EXPECT_TRUE(ran.out.starts_with(GetParam().outStart)) << ran.out;
  if (!*GetParam().outStart) {
    EXPECT_EQ(ran.out, "");
  }
  EXPECT_EQ(ran.err, GetParam().err);
}

INSTANTIATE_TEST_SUITE_P(CommandLine, Options, ::testing::ValuesIn(kOptionCases),
                         [](const auto& test) { return std::string(test.param.name); });

// ---- Music strings against tune-trace ------------------------------------------------

// The sounding stretches that the segments of one divisor make (ScheduleFromTrace's,
// from tune-trace's lines), neighbours joined.
std::vector<Stretch> Joined(const std::vector<ExpectedTone>& segments) {
  std::vector<Stretch> joined;
  for (const ExpectedTone& s : segments) {
    if (s.start == s.end) continue;
    if (!joined.empty() && joined.back().end == s.start)
      joined.back().end = s.end;
    else
      joined.push_back({s.start, s.end});
  }
  return joined;
}

struct StringsCase {
  const char* name;
  std::vector<std::string> args;  // bravolt's; "-" reads `input`
  std::string input;
  std::vector<std::string> traced;  // tune-trace's, the same strings
  size_t notes;                     // sounding stretches in the render
};

void PrintTo(const StringsCase& c, std::ostream* os) { *os << c.name; }

const StringsCase kStringsCases[] = {
    {"OneString", {"T120 L8 CDEFGAB > C"}, "", {"T120 L8 CDEFGAB > C"}, 8},
    // Tempo, length, articulation and octave carry from string to string; a held
    // note changes pitch and goes on through a rest; the next string's first note
    // follows the end of the held one at once, so the two sound as one stretch.
    {"StateCarriesAcrossStrings", {"T200 L16", "ML CDE N0", "MN <C4 P8 >>B"}, "", {"T200 L16", "ML CDE N0", "MN <C4 P8 >>B"}, 2},
    // What the interpreter makes of odd text: lower case, unknown letters, numbers
    // out of range, a double flat, a separator, a fourth digit, N above 96: five
    // notes (C flat, C, D, E, and C flat of octave 0) and one rest.
    {"OddTextAsTheInterpreterReadsIt", {"t31 l65 xh c-- C,4 T1200D N97 N85 o7 E O0C-"}, "",
     {"t31 l65 xh c-- C,4 T1200D N97 N85 o7 E O0C-"}, 5},
    {"StandardInputOneStringALine", {"-"}, "T150 L8\nCDEC\n\nEFG2\n", {"T150 L8", "CDEC", "", "EFG2"}, 7},
    {"StandardInputBetweenArgumentsLastLineUnended", {"O2 L4", "-", "MLG"}, "A B\r\n>C", {"O2 L4", "A B\r", ">C", "MLG"}, 4},
    {"EmptyString", {""}, "", {""}, 0},
};

class Strings : public ::testing::TestWithParam<StringsCase> {};

TEST_P(Strings, RenderHasTheTracedNotes) {
  const StringsCase& c = GetParam();
  TempDir dir;
  std::vector<std::string> argv = {BRAVOLT_PATH, "-o", dir / "out.wav"};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  Ran ran = RunWithInput(argv, c.input);
  ASSERT_EQ(ran.exitCode, 0) << ran.err;
  EXPECT_EQ(ran.out, "");
  EXPECT_EQ(ran.err, "");
  std::vector<std::string> traceArgv = {TUNE_TRACE_PATH};
  traceArgv.insert(traceArgv.end(), c.traced.begin(), c.traced.end());
  std::string lines;
  ASSERT_EQ(RunProgram(traceArgv, &lines), 0);
  Schedule trace = ScheduleFromTrace(lines);

  Wav wav = ReadWav(dir / "out.wav");
  ASSERT_EQ(wav.rate, kRate);
  ASSERT_EQ(wav.samples.size(), SampleAt(trace.units));
  std::vector<Stretch> heard = SoundingStretches(wav.samples), traced = Joined(trace.segments);
  ASSERT_EQ(heard.size(), c.notes);
  ASSERT_EQ(traced.size(), c.notes);
  for (size_t i = 0; i < heard.size(); ++i) {
    EXPECT_EQ(heard[i].start, traced[i].start) << "note " << i;
    EXPECT_EQ(heard[i].end, traced[i].end) << "note " << i;
  }
  // Each pitch, where the segment holds enough half cycles to measure.
  for (const ExpectedTone& s : trace.segments) {
    double expected = kTimerClock / s.divisor;
    if (double(s.end - s.start) < 20 * kRate / (2 * expected)) continue;
    EXPECT_NEAR(SquareWaveFrequency(wav.samples, size_t(s.start), size_t(s.end)), expected, expected * 2e-3)
        << "divisor " << s.divisor << " at sample " << s.start;
  }
}

INSTANTIATE_TEST_SUITE_P(CommandLine, Strings, ::testing::ValuesIn(kStringsCases),
                         [](const auto& test) { return std::string(test.param.name); });

// The same strings by argument, by standard input and to standard output give the
// same bytes; no string at all is the built-in tune.
TEST(CommandLineStrings, EveryWayInGivesTheSameFile) {
  TempDir dir;
  ASSERT_EQ(RunWithInput({BRAVOLT_PATH, "-o", dir / "args.wav", "L16 T90 CEG", "MS >C<G"}).exitCode, 0);
  ASSERT_EQ(RunWithInput({BRAVOLT_PATH, "--output=" + (dir / "stdin.wav"), "-"}, "L16 T90 CEG\nMS >C<G\n").exitCode, 0);
  Ran piped = RunWithInput({BRAVOLT_PATH, "-o-", "--", "L16 T90 CEG", "MS >C<G"});
  ASSERT_EQ(piped.exitCode, 0);
  std::string args = ReadText(dir / "args.wav");
  // T90: a whole note is 8 x floor(30,720 / 90) = 2,728 units, five sixteenths 850.
  EXPECT_EQ(args.size(), 44 + 2 * SampleAt(850));
  EXPECT_EQ(ReadText(dir / "stdin.wav"), args);
  EXPECT_EQ(piped.out, args);

  ASSERT_EQ(RunWithInput({BRAVOLT_PATH, "-qo", dir / "tune.wav"}).exitCode, 0);
  ASSERT_EQ(RunProgram({BRAVOLT_WAV_PATH, dir / "alias.wav"}, nullptr), 0);
  EXPECT_EQ(ReadText(dir / "tune.wav").size(), 44 + 2 * SampleAt(34560));
  EXPECT_EQ(ReadText(dir / "alias.wav"), ReadText(dir / "tune.wav"));
}

// ---- Options in any order ----------------------------------------------------------------

struct OrderCase {
  const char* name;
  std::vector<std::string> args;     // OUT stands for the file to write
  std::string input;
  std::vector<std::string> options;  // the same, options first ...
  std::vector<std::string> strings;  // ... and the strings behind "--"
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

const OrderCase kOrderCases[] = {
    {"OutputBehindAString", {"T200 C", "-o", "OUT"}, "", {}, {"T200 C"}},
    {"OptionsBetweenStrings", {"L8 C", "--volume=100", "D", "-qoOUT", "E"}, "", {"--volume=100"}, {"L8 C", "D", "E"}},
    {"StandardInputAmongOptions", {"C", "-", "--output=OUT", "E"}, "D\n", {}, {"C", "D", "E"}},
    // Behind "--" a word that looks like an option is a string ("-C" sounds a C).
    {"DoubleDashStillEndsOptions", {"-o", "OUT", "C", "--", "-C", "--volume=1"}, "", {}, {"C", "-C", "--volume=1"}},
};

class Order : public ::testing::TestWithParam<OrderCase> {};

// Options may come before, between and behind the strings, with POSIXLY_CORRECT set
// or not: the file is the one of the options first and the strings behind "--".
TEST_P(Order, OptionsAnywhereWithOrWithoutPosixlyCorrect) {
  const OrderCase& c = GetParam();
  TempDir dir;
  std::vector<std::string> reference = {BRAVOLT_PATH, "-o", dir / "reference.wav"};
  reference.insert(reference.end(), c.options.begin(), c.options.end());
  reference.push_back("--");
  reference.insert(reference.end(), c.strings.begin(), c.strings.end());
  ASSERT_EQ(RunWithInput(reference).exitCode, 0);
  std::string expected = ReadText(dir / "reference.wav");
  ASSERT_GT(expected.size(), 44u);
  for (const std::vector<std::string>& env :
       {Environment({"POSIXLY_CORRECT=1"}), Environment({}, {"POSIXLY_CORRECT"})}) {
    std::remove((dir / "out.wav").c_str());
    std::vector<std::string> argv = {BRAVOLT_PATH};
    for (std::string a : c.args) {
      if (size_t at = a.find("OUT"); at != std::string::npos) a.replace(at, 3, dir / "out.wav");
      argv.push_back(a);
    }
    Ran ran = RunWithInput(argv, c.input, env);
    EXPECT_EQ(ran.exitCode, 0) << ran.err;
    EXPECT_EQ(ran.err, "");
    EXPECT_TRUE(ReadText(dir / "out.wav") == expected) << "POSIXLY_CORRECT " << (env.back().starts_with("POSIXLY") ? "set" : "unset");
  }
}

INSTANTIATE_TEST_SUITE_P(CommandLine, Order, ::testing::ValuesIn(kOrderCases),
                         [](const auto& test) { return std::string(test.param.name); });

// --help behind a string and a "-" shows the usage at once: standard input, a pipe
// that never ends, is not waited for.
TEST(CommandLineOrder, HelpBehindStringsUnderPosixlyCorrect) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "in").c_str(), 0600), 0);
  int writer = open((dir / "in").c_str(), O_RDWR | O_CLOEXEC);  // a writer that stays
  ASSERT_GE(writer, 0);
  pid_t pid = Start({BRAVOLT_PATH, "C", "-", "--help"}, Environment({"POSIXLY_CORRECT=1"}), dir / "out", dir / "err",
                    dir / "in");
  Finished finished = Wait(pid, 10);
  close(writer);
  EXPECT_EQ(finished.exitCode, 0);
  EXPECT_TRUE(ReadText(dir / "out").starts_with("Usage: bravolt [OPTION]... [STRING]...\n")) << ReadText(dir / "out");
  EXPECT_EQ(ReadText(dir / "err"), "");
}

// ---- The limits: 256 strings, 65,535 bytes each ---------------------------------------------

struct LimitCase {
  const char* name;
  size_t arguments;  // strings given as arguments before "-" ("L64C" each)
  std::string input;  // standard input ("-" is given when not empty)
  std::string err;   // "" for a render of them all, of
  uint64_t units;    // so many time units
  size_t notes;      // and so many notes
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

std::string Lines(size_t count, const std::string& line) { return Repeat(line + "\n", count); }

const std::string kBlanks = std::string(65534, ' ');

const LimitCase kLimitCases[] = {
    // A sixty-fourth note at tempo 120 is 32 time units, a quarter 512.
    {"TwoHundredFiftySixArguments", 256, "", "", 256 * 32, 256},
    {"TwoHundredFiftySevenArguments", 257, "", "bravolt: more than 256 music strings\n", 0, 0},
    {"TwoHundredFiftySixLines", 0, Lines(256, "L64C"), "", 256 * 32, 256},
    {"TwoHundredFiftySevenLines", 0, Lines(257, "L64C"), "bravolt: more than 256 music strings\n", 0, 0},
    {"ArgumentsAndLinesTogether", 255, Lines(1, "L64C"), "", 256 * 32, 256},
    {"ArgumentsAndLinesTogetherOneTooMany", 255, Lines(2, "L64C"), "bravolt: more than 256 music strings\n", 0, 0},
    // The longest string, its last byte a note: played to its end, not cut.
    {"LineOfTheLongestLength", 0, kBlanks + "C", "", 512, 1},
    {"LastLineUnendedOfTheLongestLength", 1, "L64C\n" + kBlanks + "C", "", 3 * 32, 3},
    {"LineOneByteTooLong", 0, kBlanks + " C\n",
     "bravolt: music string 1 is longer than 65,535 bytes (line 1 of standard input)\n", 0, 0},
    {"LaterLineTooLong", 2, "L64C\n" + kBlanks + " C",
     "bravolt: music string 4 is longer than 65,535 bytes (line 2 of standard input)\n", 0, 0},
};

class Limits : public ::testing::TestWithParam<LimitCase> {};

// Up to the limits everything is played; one string more, or one byte more, is
// refused with one line and exit status 1, before a file is made.
TEST_P(Limits, PlayedUpToThemRefusedBeyond) {
  const LimitCase& c = GetParam();
  TempDir dir;
  std::vector<std::string> argv = {BRAVOLT_PATH, "-o", dir / "out.wav"};
  for (size_t i = 0; i < c.arguments; ++i) argv.push_back("L64C");
  if (!c.input.empty()) argv.push_back("-");
  Ran ran = RunWithInput(argv, c.input);
  EXPECT_EQ(ran.err, c.err);
  if (!c.err.empty()) {
    EXPECT_EQ(ran.exitCode, 1);
    EXPECT_NE(access((dir / "out.wav").c_str(), F_OK), 0) << "a file was made";
    return;
  }
  ASSERT_EQ(ran.exitCode, 0);
  Wav wav = ReadWav(dir / "out.wav");
  EXPECT_EQ(wav.samples.size(), SampleAt(c.units));
  EXPECT_EQ(SoundingStretches(wav.samples).size(), c.notes);
}

INSTANTIATE_TEST_SUITE_P(CommandLine, Limits, ::testing::ValuesIn(kLimitCases),
                         [](const auto& test) { return std::string(test.param.name); });

// The arguments have the same limit of length.
TEST(CommandLineLimits, ArgumentOfTheLongestLengthAndOneByteMore) {
  TempDir dir;
  Ran ran = RunWithInput({BRAVOLT_PATH, "-o", dir / "a.wav", "L64C", kBlanks + "C"});
  EXPECT_EQ(ran.exitCode, 0) << ran.err;
  EXPECT_EQ(ReadWav(dir / "a.wav").samples.size(), SampleAt(2 * 32));
  ran = RunWithInput({BRAVOLT_PATH, "-o", dir / "b.wav", "L64C", kBlanks + " C"});
  EXPECT_EQ(ran.exitCode, 1);
  EXPECT_EQ(ran.err, "bravolt: music string 2 is longer than 65,535 bytes\n");
}

struct EndlessCase {
  const char* name;
  std::string data;  // written into a pipe that then stays open
  std::string err;
};

void PrintTo(const EndlessCase& c, std::ostream* os) { *os << c.name; }

const EndlessCase kEndlessCases[] = {
    {"ZerosWithoutEnd", std::string(1 << 20, '\0'),
     "bravolt: music string 1 is longer than 65,535 bytes (line 1 of standard input)\n"},
    {"LinesWithoutEnd", Lines(1000, "C"), "bravolt: more than 256 music strings\n"},
};

class EndlessInput : public ::testing::TestWithParam<EndlessCase> {};

// Standard input that never ends, as /dev/zero or yes: reading stops at the limit,
// with the message and exit status 1, instead of waiting for an end or filling
// memory. The pipe gets 1 MiB at most and stays open while bravolt runs.
TEST_P(EndlessInput, StopsAtTheLimit) {
  TempDir dir;
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  // The child opens the pipe by its name in /proc before it starts bravolt.
  pid_t pid = Start({BRAVOLT_PATH, "-o", dir / "out.wav", "-"}, Environment({}), "", dir / "err",
                    "/proc/self/fd/" + std::to_string(fds[0]));
  close(fds[0]);
  struct sigaction ignore = {}, previous = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);  // the writer learns of the reader's end by EPIPE
  std::thread writer([&] {
    const std::string& data = GetParam().data;
    for (size_t at = 0; at < data.size();) {
      ssize_t n = write(fds[1], data.data() + at, data.size() - at);
      if (n <= 0) break;
      at += size_t(n);
    }
  });
  Finished finished = Wait(pid, 20);
  close(fds[1]);
  writer.join();
  sigaction(SIGPIPE, &previous, nullptr);
  EXPECT_EQ(finished.exitCode, 1);
  EXPECT_EQ(ReadText(dir / "err"), GetParam().err);
  EXPECT_NE(access((dir / "out.wav").c_str(), F_OK), 0) << "a file was made";
}

INSTANTIATE_TEST_SUITE_P(CommandLine, EndlessInput, ::testing::ValuesIn(kEndlessCases),
                         [](const auto& test) { return std::string(test.param.name); });

// ---- Nothing to play ------------------------------------------------------------------------

// The header of a WAV file of no samples: 48 kHz, mono, 16-bit.
std::string EmptyWav() {
  auto le = [](uint32_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += char(value >> (8 * i));
    return out;
  };
  return "RIFF" + le(36, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(48000, 4) + le(96000, 4) + le(2, 2) +
         le(16, 2) + "data" + le(0, 4);
}

struct NothingCase {
  const char* name;
  std::vector<std::string> args;  // OUT stands for the file
  std::string input;
};

void PrintTo(const NothingCase& c, std::ostream* os) { *os << c.name; }

const NothingCase kNothingCases[] = {
    {"EmptyInputIntoAFile", {"-o", "OUT", "-"}, ""},
    {"EmptyInputToStandardOutput", {"-o", "-", "-"}, ""},
    {"EmptyInputTwice", {"-", "--output=OUT", "-"}, ""},
    {"EmptyStringIntoAFile", {"-o", "OUT", ""}, ""},
    {"EmptyStringToStandardOutput", {"-o-", ""}, ""},
    {"EmptyLinesSoundNothing", {"-o", "OUT", "-"}, "\n\n"},
};

class NothingToPlay : public ::testing::TestWithParam<NothingCase> {};

// With nothing to play, --output still writes a valid WAV file of no samples.
TEST_P(NothingToPlay, OutputIsAnEmptyWav) {
  const NothingCase& c = GetParam();
  TempDir dir;
  std::vector<std::string> argv = {BRAVOLT_PATH};
  bool toFile = false;
  for (std::string a : c.args) {
    if (size_t at = a.find("OUT"); at != std::string::npos) a.replace(at, 3, dir / "out.wav"), toFile = true;
    argv.push_back(a);
  }
  Ran ran = RunWithInput(argv, c.input);
  EXPECT_EQ(ran.exitCode, 0) << ran.err;
  EXPECT_EQ(ran.err, "");
  if (!toFile) std::ofstream(dir / "out.wav", std::ios::binary) << ran.out;
  else EXPECT_EQ(ran.out, "");
  EXPECT_EQ(ReadText(dir / "out.wav"), EmptyWav());
  Wav wav = ReadWav(dir / "out.wav");
  EXPECT_EQ(wav.rate, kRate);
  EXPECT_EQ(wav.channels, 1);
  EXPECT_EQ(wav.bits, 16);
  EXPECT_TRUE(wav.samples.empty());
}

INSTANTIATE_TEST_SUITE_P(CommandLine, NothingToPlay, ::testing::ValuesIn(kNothingCases),
                         [](const auto& test) { return std::string(test.param.name); });

// Without --output, an empty standard input is an empty string too: the device is
// opened as for '' (here a driver that does not exist), not passed over.
TEST(CommandLineNothing, EmptyInputOpensTheDeviceAsAnEmptyString) {
  std::vector<std::string> env = Environment({"SDL_AUDIODRIVER=nosuchdriver"});
  Ran empty = RunWithInput({BRAVOLT_PATH, "-"}, "", env);
  Ran emptyString = RunWithInput({BRAVOLT_PATH, ""}, "", env);
  EXPECT_EQ(emptyString.exitCode, 1);
  EXPECT_TRUE(emptyString.err.starts_with("bravolt: cannot play sound: ")) << emptyString.err;
  EXPECT_EQ(empty.exitCode, emptyString.exitCode);
  EXPECT_EQ(empty.err, emptyString.err);
}

// ---- Volume ------------------------------------------------------------------------------

struct VolumeCase {
  const char* option;  // "" for the default
  int16_t level;       // the high half's sample value
};

const VolumeCase kVolumeCases[] = {{"", 4096}, {"--volume=50", 4096}, {"--volume=0", 0},
                                   {"--volume=1", 0}, {"--volume=10", 33}, {"--volume=63", 8193},
                                   {"--volume=100", 32767}};

// Every volume renders the same square wave, only at its level: exactly
// round(32,767 x (volume / 100)^3), high half positive.
TEST(CommandLineVolume, LevelsAreExact) {
  TempDir dir;
  ASSERT_EQ(RunWithInput({BRAVOLT_PATH, "-o", dir / "full.wav", "--volume=100", "MLC8D8 N0 MN E"}).exitCode, 0);
  std::vector<int16_t> full = ReadWav(dir / "full.wav").samples;
  ASSERT_FALSE(full.empty());
  for (const VolumeCase& c : kVolumeCases) {
    std::vector<std::string> argv = {BRAVOLT_PATH, "-o", dir / "v.wav", "MLC8D8 N0 MN E"};
    if (*c.option) argv.insert(argv.begin() + 1, c.option);
    ASSERT_EQ(RunWithInput(argv).exitCode, 0) << c.option;
    std::vector<int16_t> v = ReadWav(dir / "v.wav").samples;
    ASSERT_EQ(v.size(), full.size()) << c.option;
    size_t wrong = 0;
    for (size_t i = 0; i < v.size(); ++i) {
      int16_t expected = full[i] > 0 ? c.level : full[i] < 0 ? int16_t(-c.level) : 0;
      wrong += v[i] != expected;
    }
    EXPECT_EQ(wrong, 0u) << c.option;
  }
  EXPECT_EQ(std::abs(full[0]), 32767);
}

// ---- Outputs that cannot be written --------------------------------------------------

TEST(CommandLineOutput, UnwritableFileIsOneLineAndExitCodeOne) {
  TempDir dir;
  const std::string missing = dir / "no\x1b[2Jdir/x.wav";
  Ran ran = RunWithInput({BRAVOLT_PATH, "-o", missing, "C"});
  EXPECT_EQ(ran.exitCode, 1);
  EXPECT_EQ(ran.err, "bravolt: cannot create $'" + dir.path() + "/no\\e[2Jdir/x.wav': No such file or directory\n");
  ran = RunWithInput({BRAVOLT_PATH, "-o", "/dev/full", "C"});
  EXPECT_EQ(ran.exitCode, 1);
  EXPECT_EQ(ran.err, "bravolt: cannot write '/dev/full': No space left on device\n");
}

// ---- A reader that goes away ----------------------------------------------------------------

// How a program ended whose standard output went into a pipe that the test read
// `keep` bytes of and then closed.
struct PipeEnd {
  int exitCode = -1;  // -1 when ended by a signal
  int signal = 0;
  std::string err;
};

// Runs `argv` with SIGPIPE ignored or at its default action, as its caller may have
// left it. With `keep` 0 the pipe is closed before the program starts.
PipeEnd RunIntoClosedPipe(const std::vector<std::string>& argv, size_t keep, bool ignored) {
  TempDir dir;
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return {};
  if (keep == 0) close(out[0]);  // the reader is gone before the program starts
  Launch how;
  how.outFd = out[1];
  how.err = dir / "err";
  how.defaultSignals = true;
  if (ignored) how.ignored = {SIGPIPE};
  how.ownGroup = false;
  pid_t pid = Start(argv, how);
  close(out[1]);
  if (keep > 0) {
    std::string kept(keep, '\0');
    for (size_t got = 0; got < keep;) {
      ssize_t n = read(out[0], kept.data() + got, keep - got);
      if (n <= 0) break;
      got += size_t(n);
    }
    close(out[0]);
  }
  Finished finished = Wait(pid, 20);
  PipeEnd end;
  end.exitCode = finished.exitCode;
  end.signal = finished.signal;
  end.err = ReadText(dir / "err");
  return end;
}

struct ReaderGoneCase {
  const char* name;
  std::vector<std::string> args;
  size_t keep;   // bytes read before the pipe is closed
  bool ignored;  // SIGPIPE ignored by the caller
  int exitCode;  // -1: ended by SIGPIPE
  const char* err;
};

void PrintTo(const ReaderGoneCase& c, std::ostream* os) { *os << c.name; }

const char kBrokenPipe[] = "bravolt: cannot write standard output: Broken pipe\n";

// Ten thousand sixty-fourth notes: a listing and a MIDI file larger than a pipe holds.
const std::string kManyNotes = "L64 " + std::string(10000, 'C');

const ReaderGoneCase kReaderGoneCases[] = {
    {"TuneIntoHead", {"-o", "-"}, 100, false, -1, ""},
    {"HeaderUnread", {"-o", "-", "L64C"}, 0, false, -1, ""},
    {"HelpUnread", {"--help"}, 0, false, -1, ""},
    {"VersionUnread", {"--version"}, 0, false, -1, ""},
    // A caller that ignores SIGPIPE gets the failed write reported, as from cat.
    {"TuneIntoHeadSignalIgnored", {"-o", "-"}, 100, true, 1, kBrokenPipe},
    {"HelpUnreadSignalIgnored", {"--help"}, 0, true, 1, kBrokenPipe},
    {"NotesIntoHead", {"--notes", kManyNotes}, 100, false, -1, ""},
    {"NotesUnreadSignalIgnored", {"--notes"}, 0, true, 1, kBrokenPipe},
    {"MidiUnread", {"--format=midi", "-o", "-"}, 0, false, -1, ""},
    {"MidiIntoHeadSignalIgnored", {"--format=midi", "-o", "-", kManyNotes}, 10, true, 1, kBrokenPipe},
};

class ReaderGone : public ::testing::TestWithParam<ReaderGoneCase> {};

// A reader of standard output that goes away ends bravolt quietly by SIGPIPE, as it
// ends cat: no message, no exit status 1.
TEST_P(ReaderGone, EndsAsAFilterDoes) {
  const ReaderGoneCase& c = GetParam();
  std::vector<std::string> argv = {BRAVOLT_PATH};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  PipeEnd end = RunIntoClosedPipe(argv, c.keep, c.ignored);
  EXPECT_EQ(end.exitCode, c.exitCode);
  EXPECT_EQ(end.signal, c.exitCode == -1 ? SIGPIPE : 0);
  EXPECT_EQ(end.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(CommandLine, ReaderGone, ::testing::ValuesIn(kReaderGoneCases),
                         [](const auto& test) { return std::string(test.param.name); });

// The shell's view: "bravolt -o - | head -c 100" ends with status 141, nothing said.
TEST(CommandLineReaderGone, ShellSeesStatus141) {
  TempDir dir;
  std::string out;
  int status = RunWithDefaultSignals(
      {"/bin/bash", "-c", R"("$0" -o - 2>"$1" | head -c 100 >/dev/null; echo "${PIPESTATUS[0]}")", BRAVOLT_PATH,
       dir / "err"},
      &out);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "141\n");
  EXPECT_EQ(ReadText(dir / "err"), "");
}

// ---- Long messages -------------------------------------------------------------------------

// Whether `text` is valid UTF-8 (shortest forms, no surrogates, at most U+10FFFF).
bool IsUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                  : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    unsigned code = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
      unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = code << 6 | (next & 0x3F);
    }
    const unsigned lowest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < lowest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

struct LongMessageCase {
  const char* name;
  std::vector<std::string> args;
  int exitCode;
  std::string err;
};

// Messages far longer than any line buffer, with characters of two bytes all along,
// so that a cut anywhere would lose the end or split a character.
std::vector<LongMessageCase> LongMessageCases(const TempDir& dir) {
  const std::string folder = Repeat("\xC3\xA4", 100);  // 100 x a-umlaut: 200 bytes
  const std::string deep = dir / "missing/" + folder + "/" + folder + "/" + folder + "/" + folder + "/tune.wav";
  const std::string marked = dir / "missing\x1b[0m/" + folder + "/" + folder + "/" + folder + "/tune.wav";
  std::string tooLong = dir.path();
  while (tooLong.size() < 5000) tooLong += "/" + folder;
  const std::string u = Repeat("\xC3\xBC", 500);   // u-umlaut
  const std::string ss = Repeat("\xC3\x9F", 400);  // sharp s
  const std::string e = Repeat("\xC3\xA9", 300);   // e-acute
  const std::string digits = Repeat("7", 700);
  const std::string hint = "; try 'bravolt --help'\n";
  return {
      {"CannotCreateADeepPath", {"-o", deep, "C"}, 1, "bravolt: cannot create '" + deep + "': No such file or directory\n"},
      {"CannotCreateADeepPathWithAnEscape", {"-o", marked, "C"}, 1,
       "bravolt: cannot create $'" + dir.path() + "/missing\\e[0m/" + folder + "/" + folder + "/" + folder +
           "/tune.wav': No such file or directory\n"},
      {"NameLongerThanTheSystemTakes", {"-o", tooLong, "C"}, 1, "bravolt: cannot create '" + tooLong + "': File name too long\n"},
      {"UnknownLongOption", {"--" + u}, 2, "bravolt: unknown option '--" + u + "'" + hint},
      {"OptionTakesNoValue", {"--quiet=" + ss, "C"}, 2, "bravolt: option '--quiet=" + ss + "' takes no value" + hint},
      {"VolumeOfManyDigits", {"--volume=" + digits}, 2,
       "bravolt: --volume takes a whole number from 0 to 100, not '" + digits + "'" + hint},
      {"LoneByteAmongCharacters", {"--" + e + "\xC3" + e}, 2, "bravolt: unknown option $'--" + e + "\\xC3" + e + "'" + hint},
  };
}

// Every message is written whole at any length: one line, valid UTF-8, the name
// quoted in full and the reason and the hint at its end.
TEST(CommandLineMessages, LongMessagesAreWrittenWhole) {
  TempDir dir;
  for (const LongMessageCase& c : LongMessageCases(dir)) {
    std::vector<std::string> argv = {BRAVOLT_PATH};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    Ran ran = RunWithInput(argv);
    EXPECT_EQ(ran.exitCode, c.exitCode) << c.name;
    EXPECT_EQ(ran.out, "") << c.name;
    EXPECT_GT(ran.err.size(), 640u) << c.name;  // longer than the buffer a line is put together in
    EXPECT_EQ(ran.err, c.err) << c.name;
    EXPECT_TRUE(IsUtf8(ran.err)) << c.name;
    EXPECT_EQ(ran.err.find('\n'), ran.err.size() - 1) << c.name;
  }
}

// ---- The hint behind a usage error ----------------------------------------------------------

struct HintCase {
  const char* name;
  std::string program;  // the name bravolt is started by
  std::string hint;     // what follows "; " on the line
};

void PrintTo(const HintCase& c, std::ostream* os) { *os << c.name; }

const HintCase kHintCases[] = {
    {"PlainName", "bravolt", R"(try 'bravolt --help')"},
    {"NameWithAnEscape", "bra\x1bvolt", R"(try '$'\''bra\evolt'\'' --help')"},
    {"NameWithATabAndANewline", "tab\tnew\nline", R"(try '$'\''tab\tnew\nline'\'' --help')"},
    {"NameWithAQuote", "it's", R"(try ''\''it'\''\'\'''\''s'\'' --help')"},
    {"NameWithABlank", "my player", R"(try ''\''my player'\'' --help')"},
};

class Hint : public ::testing::TestWithParam<HintCase> {};

// Started by a name that needs quotes (a link to bravolt), the hint is one line of
// printable text whose quoted word a shell reads back as the command that shows the
// usage: run by bash, it does.
TEST_P(Hint, ShellReadsItBackAsTheHelpCommand) {
  const HintCase& c = GetParam();
  TempDir dir;
  ASSERT_EQ(symlink(BRAVOLT_PATH, (dir / c.program).c_str()), 0);
  Ran ran = RunWithInput({dir / c.program, "-x"});
  EXPECT_EQ(ran.exitCode, 2);
  size_t at = ran.err.find("; try ");
  ASSERT_NE(at, std::string::npos) << ran.err;
  EXPECT_EQ(ran.err.substr(at + 2), c.hint + "\n");
  EXPECT_EQ(ran.err.find('\n'), ran.err.size() - 1);
  for (char ch : ran.err) EXPECT_TRUE(ch == '\n' || (ch >= ' ' && ch < 0x7F)) << int(ch);

  std::string word = ran.err.substr(at + 6, ran.err.size() - at - 7);
  std::string out;
  int status = RunProgram({"/bin/bash", "-c", R"(eval "command=$1" && cd "$2" && PATH="$2:$PATH" && eval "$command")",
                           "bash", word, dir.path()},
                          &out);
  EXPECT_EQ(status, 0) << word;
  EXPECT_TRUE(out.starts_with("Usage: ")) << out;
}

INSTANTIATE_TEST_SUITE_P(CommandLine, Hint, ::testing::ValuesIn(kHintCases),
                         [](const auto& test) { return std::string(test.param.name); });

// ---- Standard streams, files written by name ------------------------------------------------

// How bravolt is started by Launch: standard descriptors closed, standard input's
// contents, the limit of a file's size and whether SIGXFSZ is ignored, the umask.
struct LaunchOptions {
  std::vector<int> closed;
  std::string input;
  rlim_t fileSizeLimit = RLIM_INFINITY;
  bool fileSizeSignalIgnored = false;
  mode_t umask = 022;
  uid_t user = uid_t(-1);  // another user to run as (uid and gid), as root may
};

// How it ended: its exit code (-1 after a signal) or the signal, and what it wrote
// on the standard outputs that were open.
struct Ended {
  int exitCode = -1;
  int signal = 0;
  std::string out, err;
};

// Starts `argv` as LaunchOptions say, the open standard descriptors on files in
// `dir`, every signal at its default action and no core files.
pid_t Spawn(const std::vector<std::string>& argv, const LaunchOptions& o, const TempDir& dir) {
  Launch how;
  how.in = dir.Write("stdin", o.input);
  how.out = dir / "stdout";
  how.err = dir / "stderr";
  how.closed = o.closed;
  how.defaultSignals = true;
  if (o.fileSizeSignalIgnored) how.ignored = {SIGXFSZ};
  how.fileSizeLimit = o.fileSizeLimit;
  how.noCore = true;
  how.umask = int(o.umask);
  how.user = o.user;
  how.ownGroup = false;
  return Start(argv, how);
}

Ended Reap(pid_t pid, const TempDir& dir) {
  Finished finished = Wait(pid, 30);
  Ended ended;
  ended.exitCode = finished.exitCode;
  ended.signal = finished.signal;
  ended.out = ReadText(dir / "stdout");
  ended.err = ReadText(dir / "stderr");
  return ended;
}

Ended Launch(const std::vector<std::string>& argv, const LaunchOptions& o = {}) {
  TempDir streams;
  return Reap(Spawn(argv, o, streams), streams);
}

// The names in `path`, dot files too, in order.
std::vector<std::string> Entries(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A file's contents when they are short, else how long they are: what a failed
// comparison with a short text prints.
std::string Brief(const std::string& path) {
  std::string text = ReadText(path);
  return text.size() <= 200 ? text : "(" + std::to_string(text.size()) + " bytes)";
}

mode_t ModeOf(const std::string& path) {
  struct stat st = {};
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}

// `args` with every "OUT" in them replaced by `path`.
std::vector<std::string> WithOutput(std::vector<std::string> args, const std::string& path) {
  for (std::string& a : args)
    if (size_t at = a.find("OUT"); at != std::string::npos) a.replace(at, 3, path);
  return args;
}

// What `args` (with "-o OUT" among them) write, taken from standard output: a MIDI
// file with `midi`, as a name ending in .mid makes it.
std::string Reference(const std::vector<std::string>& args, bool midi = false) {
  std::vector<std::string> argv = WithOutput(args, "-");
  if (midi) argv.insert(argv.begin(), "--format=midi");
  argv.insert(argv.begin(), BRAVOLT_PATH);
  Ended ended = Launch(argv);
  EXPECT_EQ(ended.exitCode, 0) << ended.err;
  EXPECT_GT(ended.out.size(), 26u);
  return ended.out;
}

const char kBadDescriptor[] = "bravolt: cannot write standard output: Bad file descriptor\n";

struct ClosedCase {
  const char* name;
  std::vector<std::string> args;  // OUT: the file out.wav in the test's directory, OUT.mid out.mid
  std::vector<int> closed;
  std::string input;
  int exitCode;
  std::string err;  // on standard error, when it is open
  bool written;     // OUT, or standard output when open, holds what the same args write with nothing closed
};

void PrintTo(const ClosedCase& c, std::ostream* os) { *os << c.name; }

const ClosedCase kClosedCases[] = {
    // A closed stream that is needed is refused.
    {"WavIntoClosedStandardOutput", {"-o", "-", "CDE"}, {1}, "", 1, kBadDescriptor, false},
    {"MidiIntoClosedStandardOutput", {"--format=midi", "-o", "-", "CDE"}, {1}, "", 1, kBadDescriptor, false},
    {"NotesIntoClosedStandardOutput", {"--notes", "CDE"}, {1}, "", 1, kBadDescriptor, false},
    {"HelpIntoClosedStandardOutput", {"--help"}, {1}, "", 1, kBadDescriptor, false},
    {"VersionIntoClosedStandardOutput", {"--version"}, {1}, "", 1, kBadDescriptor, false},
    {"WavIntoClosedStandardOutputByName", {"-o", "/dev/stdout", "CDE"}, {1}, "", 1,
     "bravolt: cannot create '/dev/stdout': Bad file descriptor\n", false},
    {"MidiIntoClosedStandardOutputByItsDescriptor", {"-o", "/dev/fd/1", "--format=midi", "CDE"}, {1}, "", 1,
     "bravolt: cannot create '/dev/fd/1': Bad file descriptor\n", false},
    {"ClosedStandardInput", {"-q", "-o", "-", "-"}, {0}, "", 1, "bravolt: cannot read standard input: Bad file descriptor\n",
     false},
    {"ClosedStandardInputForAFile", {"-o", "OUT", "C", "-"}, {0}, "", 1,
     "bravolt: cannot read standard input: Bad file descriptor\n", false},
    // One that is not needed may stay closed, and no file takes its number.
    {"WavFileWithStandardOutputClosed", {"-o", "OUT", "CDE"}, {1}, "", 0, "", true},
    {"MidiFileWithStandardOutputClosed", {"-o", "OUT.mid", "CDE"}, {1}, "", 0, "", true},
    {"WavFileWithEveryStreamClosed", {"-o", "OUT", "CDE"}, {0, 1, 2}, "", 0, "", true},
    {"MidiFileWithEveryStreamClosed", {"-o", "OUT.mid", "CDE"}, {0, 1, 2}, "", 0, "", true},
    {"StandardOutputWithTheOthersClosed", {"-o", "-", "CDE"}, {0, 2}, "", 0, "", true},
    {"StandardInputWithTheOthersClosed", {"-o", "OUT", "-"}, {1, 2}, "CDE\n", 0, "", true},
    {"UsageErrorWithStandardOutputClosed", {"-x"}, {1}, "", 2, "bravolt: unknown option '-x'; try 'bravolt --help'\n", false},
    {"FailureWithStandardErrorClosed", {"-o", "/dev/full", "C"}, {2}, "", 1, "", false},
    {"FailureWithEveryStreamClosed", {"-o", "-", "C"}, {0, 1, 2}, "", 1, "", false},
};

class ClosedStreams : public ::testing::TestWithParam<ClosedCase> {};

// A standard stream closed at the start: refused with a message and status 1 where
// the program needs it, left unused where it does not; no file the program makes
// is ever written through its number.
TEST_P(ClosedStreams, RefusedWhereNeededUnusedElsewhere) {
  const ClosedCase& c = GetParam();
  TempDir dir;
  bool midi = std::find(c.args.begin(), c.args.end(), "OUT.mid") != c.args.end();
  std::string file = dir / (midi ? "out.mid" : "out.wav");
  std::vector<std::string> args = c.args;
  std::replace(args.begin(), args.end(), std::string("OUT.mid"), std::string("OUT"));
  std::vector<std::string> argv = WithOutput(args, file);
  argv.insert(argv.begin(), BRAVOLT_PATH);
  auto closed = [&](int fd) { return std::find(c.closed.begin(), c.closed.end(), fd) != c.closed.end(); };
  Ended ended = Launch(argv, {c.closed, c.input});
  EXPECT_EQ(ended.signal, 0);
  EXPECT_EQ(ended.exitCode, c.exitCode);
  EXPECT_EQ(ended.err, closed(2) ? "" : c.err);
  bool toFile = argv.end() != std::find(argv.begin(), argv.end(), file);
  std::string reference;
  if (c.written) {
    // The same strings as arguments, with nothing closed.
    if (!c.input.empty()) std::replace(args.begin(), args.end(), std::string("-"), c.input.substr(0, c.input.size() - 1));
    reference = Reference(toFile ? args : WithOutput(args, "OUT"), midi);
  }
  if (toFile) {
    EXPECT_EQ(Entries(dir.path()), c.written ? std::vector<std::string>{midi ? "out.mid" : "out.wav"} : std::vector<std::string>{});
    if (c.written) {
      EXPECT_TRUE(ReadText(file) == reference) << "the file differs from the reference";
    }
  }
  if (!closed(1)) {
    EXPECT_EQ(ended.out.size(), toFile ? 0 : reference.size());
    EXPECT_TRUE(ended.out == (toFile ? "" : reference)) << "standard output differs";
  }
}

INSTANTIATE_TEST_SUITE_P(CommandLine, ClosedStreams, ::testing::ValuesIn(kClosedCases),
                         [](const auto& test) { return std::string(test.param.name); });

// A file cut short by the limit of a file's size (ulimit -f): with SIGXFSZ ignored
// the write fails, is reported and ends the program with status 1; at its default
// action the signal ends it. Either way nothing is left under the temporary name,
// and the name holds what it held before: nothing, or the old file.
struct CutCase {
  const char* name;
  const char* file;               // in the test's directory
  std::vector<std::string> args;  // OUT: the file
  rlim_t limit;                   // bytes
  bool signalIgnored;
  bool oldFile;                   // a file was at the name before
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

// Ten thousand sixty-fourth notes: a MIDI file of about 70 KB.
const std::string kManyShortNotes = "L64 " + std::string(10000, 'C');

const CutCase kCutCases[] = {
    // The tune: 3,374,660 bytes, cut at 102,400 as by "ulimit -f 100".
    {"WavCutSignalIgnored", "part.wav", {"-o", "OUT"}, 102400, true, false},
    {"WavCutBySignal", "part.wav", {"-o", "OUT"}, 102400, false, false},
    {"WavCutOverAnOldFile", "part.wav", {"-o", "OUT"}, 102400, true, true},
    {"WavCutBySignalOverAnOldFile", "part.wav", {"-o", "OUT"}, 102400, false, true},
    {"MidiCutSignalIgnored", "part.mid", {"-o", "OUT", kManyShortNotes}, 10240, true, false},
    {"MidiCutBySignalOverAnOldFile", "part.mid", {"-o", "OUT", kManyShortNotes}, 10240, false, true},
};

class CutFile : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutFile, NothingLeftButWhatWasThere) {
  const CutCase& c = GetParam();
  TempDir dir;
  const std::string file = dir / c.file, old = "what was here before\n";
  if (c.oldFile) std::ofstream(file, std::ios::binary) << old;
  std::vector<std::string> argv = WithOutput(c.args, file);
  argv.insert(argv.begin(), BRAVOLT_PATH);
  LaunchOptions options;
  options.fileSizeLimit = c.limit;
  options.fileSizeSignalIgnored = c.signalIgnored;
  Ended ended = Launch(argv, options);
  if (c.signalIgnored) {
    EXPECT_EQ(ended.signal, 0);
    EXPECT_EQ(ended.exitCode, 1);
    EXPECT_EQ(ended.err, "bravolt: cannot write '" + file + "': File too large\n");
  } else {
    EXPECT_EQ(ended.signal, SIGXFSZ);
    EXPECT_EQ(ended.err, "");
  }
  EXPECT_EQ(Entries(dir.path()), c.oldFile ? std::vector<std::string>{c.file} : std::vector<std::string>{});
  if (c.oldFile) {
    EXPECT_EQ(Brief(file), old);
  }
}

INSTANTIATE_TEST_SUITE_P(CommandLine, CutFile, ::testing::ValuesIn(kCutCases),
                         [](const auto& test) { return std::string(test.param.name); });

// A signal that ends the program in the middle of a long render: the file is not
// at its name while it is written, and nothing is left of it afterwards.
struct InterruptedCase {
  const char* name;
  int signal;
  bool oldFile;
};

void PrintTo(const InterruptedCase& c, std::ostream* os) { *os << c.name; }

const InterruptedCase kInterruptedCases[] = {
    {"Terminate", SIGTERM, false},
    {"TerminateOverAnOldFile", SIGTERM, true},
    {"Interrupt", SIGINT, false},
    {"HangUp", SIGHUP, true},
    {"Quit", SIGQUIT, false},
    {"User1", SIGUSR1, false},
    {"Alarm", SIGALRM, false},
    {"FirstRealTime", 34, true},  // SIGRTMIN as the C library gives it to programs
};

class InterruptedRender : public ::testing::TestWithParam<InterruptedCase> {};

TEST_P(InterruptedRender, NoFileNoTemporaryLeft) {
  const InterruptedCase& c = GetParam();
  TempDir dir;
  const std::string file = dir / "long.wav", old = "what was here before\n";
  if (c.oldFile) {
    std::ofstream(file, std::ios::binary) << old;
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
  }
  // A thousand whole notes at tempo 32: 2 hours 10 minutes, 750 MB, rendered in
  // seconds. The signal comes once a megabyte of it is written.
  std::string music = "T32 L1 " + std::string(1000, 'C');
  TempDir streams;
  pid_t pid = Spawn({BRAVOLT_PATH, "-o", file, music}, {}, streams);
  std::string temporary;
  uintmax_t size = 0;
  for (int i = 0; i < 10000 && size < (1u << 20); ++i) {
    for (const std::string& name : Entries(dir.path())) {
      if (name[0] != '.') continue;
      temporary = name;
      std::error_code ignored;
      size = std::filesystem::file_size(dir / name, ignored);
    }
    if (size < (1u << 20)) usleep(1000);
  }
  // While it is written, the file is beside its name, and the name is as it was.
  std::vector<std::string> whileWritten = {temporary};
  if (c.oldFile) whileWritten.push_back("long.wav");
  EXPECT_EQ(Entries(dir.path()), whileWritten);
  EXPECT_EQ(temporary.size(), std::string(".long.wav.XXXXXX").size()) << temporary;
  EXPECT_TRUE(temporary.starts_with(".long.wav.")) << temporary;
  EXPECT_EQ(ModeOf(dir / temporary), c.oldFile ? 0640 : 0644);
  if (c.oldFile) {
    EXPECT_EQ(Brief(file), old);
  }
  ASSERT_EQ(kill(pid, c.signal), 0);
  Ended ended = Reap(pid, streams);
  ASSERT_GE(size, 1u << 20) << "the render was not seen before it ended";
  EXPECT_EQ(ended.signal, c.signal);
  EXPECT_EQ(ended.err, "");
  EXPECT_EQ(Entries(dir.path()), c.oldFile ? std::vector<std::string>{"long.wav"} : std::vector<std::string>{});
  if (c.oldFile) {
    EXPECT_EQ(Brief(file), old);
    EXPECT_EQ(ModeOf(file), 0640);
  }
}

INSTANTIATE_TEST_SUITE_P(CommandLine, InterruptedRender, ::testing::ValuesIn(kInterruptedCases),
                         [](const auto& test) { return std::string(test.param.name); });

// A complete file by name: the same bytes as on standard output, nothing beside it,
// the permissions a new file gets under the umask, or those of the file it replaces.
struct NamedCase {
  const char* name;
  const char* file;
  std::vector<std::string> args;  // OUT: the file
  mode_t umask;
  int oldMode;  // -1: no file there before
  mode_t mode;  // the file's afterwards
  bool midi = false;
};

void PrintTo(const NamedCase& c, std::ostream* os) { *os << c.name; }

const NamedCase kNamedCases[] = {
    {"Tune", "tune.wav", {"-o", "OUT"}, 022, -1, 0644},
    {"StringsUnderAPrivateUmask", "s.wav", {"-o", "OUT", "T200 L16", "ML CDE N0", "MN <C4 P8 >>B"}, 077, -1, 0600},
    {"NothingToPlay", "empty.wav", {"-o", "OUT", ""}, 027, -1, 0640},
    {"OverAnOldFileOfItsOwnMode", "tune.wav", {"-o", "OUT"}, 022, 0604, 0604},
    {"OverAnOldFileUnderAnotherUmask", "tune.wav", {"-o", "OUT", "L8 CDE"}, 077, 0664, 0664},
    {"MidiTune", "tune.mid", {"-o", "OUT"}, 022, -1, 0644, true},
    {"MidiByFormat", "notes", {"--format=midi", "-o", "OUT", "--program=1", "T90 L4 CEG > C"}, 002, -1, 0664, true},
    {"MidiOverAnOldFile", "tune.MIDI", {"-o", "OUT"}, 022, 0600, 0600, true},
};

class NamedFile : public ::testing::TestWithParam<NamedCase> {};

TEST_P(NamedFile, SameBytesAsStandardOutputAndItsMode) {
  const NamedCase& c = GetParam();
  TempDir dir;
  const std::string file = dir / c.file;
  if (c.oldMode >= 0) {
    std::ofstream(file, std::ios::binary) << "old";
    ASSERT_EQ(chmod(file.c_str(), mode_t(c.oldMode)), 0);
  }
  std::vector<std::string> argv = WithOutput(c.args, file);
  argv.insert(argv.begin(), BRAVOLT_PATH);
  LaunchOptions options;
  options.umask = c.umask;
  Ended ended = Launch(argv, options);
  EXPECT_EQ(ended.exitCode, 0) << ended.err;
  EXPECT_EQ(ended.err, "");
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{c.file});
  std::string reference = Reference(c.args, c.midi);
  EXPECT_EQ(ReadText(file).size(), reference.size());
  EXPECT_TRUE(ReadText(file) == reference) << "the file differs from standard output's";
  EXPECT_EQ(ModeOf(file), c.mode);
}

INSTANTIATE_TEST_SUITE_P(CommandLine, NamedFile, ::testing::ValuesIn(kNamedCases),
                         [](const auto& test) { return std::string(test.param.name); });

// A symbolic link at the name stays a link: the file it leads to is replaced, or
// made where it leads nowhere yet, also through a chain of links and directories.
struct LinkCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> links;  // name, where it leads
  const char* given;   // the name -o is given
  const char* target;  // the file that gets the render
  bool targetThere;    // the target is there before
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

const LinkCase kLinkCases[] = {
    {"LinkToAFile", {{"link.wav", "real.wav"}}, "link.wav", "real.wav", true},
    {"LinkToNothingYet", {{"link.wav", "real.wav"}}, "link.wav", "real.wav", false},
    {"LinkIntoAnotherDirectory", {{"link.wav", "sub/real.wav"}}, "link.wav", "sub/real.wav", true},
    {"RelativeLinkFromADirectory", {{"sub/link.wav", "../real.wav"}}, "sub/link.wav", "real.wav", true},
    {"ChainOfLinks", {{"a.wav", "sub/b.wav"}, {"sub/b.wav", "../real.wav"}}, "a.wav", "real.wav", false},
};

class LinkAtTheName : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkAtTheName, StaysALinkItsFileReplaced) {
  const LinkCase& c = GetParam();
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
  for (const auto& [name, to] : c.links) ASSERT_EQ(symlink(to.c_str(), (dir / name).c_str()), 0);
  if (c.targetThere) std::ofstream(dir / c.target, std::ios::binary) << "old";
  Ended ended = Launch({BRAVOLT_PATH, "-o", dir / c.given, "L8 CDE"});
  EXPECT_EQ(ended.exitCode, 0) << ended.err;
  for (const auto& [name, to] : c.links) {
    std::error_code error;
    EXPECT_TRUE(std::filesystem::is_symlink(dir / name, error)) << name;
    EXPECT_EQ(std::filesystem::read_symlink(dir / name, error).string(), to) << name;
  }
  EXPECT_TRUE(ReadText(dir / c.given) == Reference({"-o", "OUT", "L8 CDE"}));
  EXPECT_TRUE(ReadText(dir / c.target) == ReadText(dir / c.given));
  // Nothing else in either directory: the links, the target, "sub".
  size_t expected = c.links.size() + 2;
  EXPECT_EQ(Entries(dir.path()).size() + Entries(dir / "sub").size(), expected);
}

INSTANTIATE_TEST_SUITE_P(CommandLine, LinkAtTheName, ::testing::ValuesIn(kLinkCases),
                         [](const auto& test) { return std::string(test.param.name); });

// What is not a regular file is written in place: /dev/null, a named pipe, and a
// descriptor of the caller's (/dev/stdout into a file stays that file: the caller
// reads it through the same descriptor).
TEST(CommandLineOutput, NoRegularFileIsWrittenInPlace) {
  TempDir dir;
  const std::string reference = Reference({"-o", "OUT", "L8 CDE"});
  EXPECT_EQ(Launch({BRAVOLT_PATH, "-o", "/dev/null", "L8 CDE"}).exitCode, 0);

  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  std::string fromPipe;
  std::thread reader([&] { fromPipe = ReadText(dir / "pipe"); });
  Ended ended = Launch({BRAVOLT_PATH, "-o", dir / "pipe", "L8 CDE"});
  reader.join();
  EXPECT_EQ(ended.exitCode, 0) << ended.err;
  EXPECT_TRUE(fromPipe == reference);

  TempDir streams;
  struct stat before = {}, after = {};
  pid_t pid = Spawn({BRAVOLT_PATH, "-o", "/dev/stdout", "L8 CDE"}, {}, streams);
  ended = Reap(pid, streams);
  EXPECT_EQ(ended.exitCode, 0) << ended.err;
  EXPECT_TRUE(ended.out == reference);
  ASSERT_EQ(stat((streams / "stdout").c_str(), &after), 0);
  int kept = open((streams / "stdout").c_str(), O_RDONLY);
  ASSERT_GE(kept, 0);
  // The same through a descriptor that the test holds: the file it reads is filled.
  std::ofstream(dir / "held", std::ios::binary) << "";
  int held = open((dir / "held").c_str(), O_WRONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(fstat(held, &before), 0);
  ended = Launch({BRAVOLT_PATH, "-o", "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(held), "L8 CDE"});
  EXPECT_EQ(ended.exitCode, 0) << ended.err;
  ASSERT_EQ(fstat(held, &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(uint64_t(after.st_size), reference.size()) << "the held file was not filled";
  EXPECT_TRUE(ReadText(dir / "held") == reference);
  close(held);
  close(kept);
}

// A file that may not be written is refused, as opening it for writing would be,
// before anything is written; it stays as it was, though its directory may be
// written. So is a file that may be written in a directory in which no file may be
// made, where the temporary file would go. Root, who may write every file and
// directory, runs bravolt as nobody.
TEST(CommandLineOutput, FileThatMayNotBeWrittenIsRefused) {
  struct Case {
    const char* name;
    mode_t fileMode, directoryMode;
  };
  for (const Case& c : {Case{"ReadOnlyFile", 0444, 0777}, Case{"ReadOnlyDirectory", 0666, 0555}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string file = dir / "kept.wav";
    std::ofstream(file, std::ios::binary) << "kept";
    ASSERT_EQ(chmod(file.c_str(), c.fileMode), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), c.directoryMode), 0);
    LaunchOptions options;
    if (geteuid() == 0) options.user = 65534;
    Ended ended = Launch({BRAVOLT_PATH, "-o", file, "C"}, options);
    chmod(dir.path().c_str(), 0700);
    if (ended.exitCode == 126 || ended.exitCode == 127) GTEST_SKIP() << "bravolt cannot be run as nobody from here";
    EXPECT_EQ(ended.exitCode, 1);
    EXPECT_EQ(ended.err, "bravolt: cannot create '" + file + "': Permission denied\n");
    EXPECT_EQ(Brief(file), "kept");
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"kept.wav"});
  }
}

// More than a WAV file's 32-bit sizes hold (about 12 hours 25 minutes) is refused
// before a file is made; the MIDI file of the same music has no such limit.
TEST(CommandLineOutput, MusicTooLongForAWavFile) {
  TempDir dir;
  // 6,000 whole-note pauses at tempo 32: 46,080,000 time units, 13 hours.
  const std::string music = "T32 L1 " + Repeat("P1", 6000);
  const char kTooLong[] = "bravolt: the music is too long for a WAV file (more than 12 hours)\n";
  Ended ended = Launch({BRAVOLT_PATH, "-o", dir / "long.wav", music});
  EXPECT_EQ(ended.exitCode, 1);
  EXPECT_EQ(ended.err, kTooLong);
  ended = Launch({BRAVOLT_PATH, "-o", "-", music});
  EXPECT_EQ(ended.exitCode, 1);
  EXPECT_EQ(ended.err, kTooLong);
  EXPECT_EQ(ended.out, "");
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{});
  ended = Launch({BRAVOLT_PATH, "-o", dir / "long.mid", music});
  EXPECT_EQ(ended.exitCode, 0) << ended.err;
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"long.mid"});
}

}  // namespace
