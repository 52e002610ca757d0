// SPDX-License-Identifier: MIT
// What the interpreter tells the platform of the places where a text does not do what
// it seems to say (platform/findings.h), on the simulated PC: a table of strings from
// the notation's rules with the findings each must give, none for strings that need
// none; that the telling changes nothing that sounds; and the messages the findings
// are shown with (platform/shared/findings.h).
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "platform/findings.h"
#include "platform/shared/findings.h"
#include "platform/sim/sim.h"
#include "tune/music.h"
#include "tune/tune.h"

namespace {

void FreshRun() {
  sim::Reset(sim::Config{});
  ResetPlayer();
}

// The names of the kinds, in the order of FindingKind, for readable cases.
const char* const kKindNames[] = {
    "?",           "NoCommand",      "StrayDigit",      "StraySign",        "SecondSign",
    "NoDottedNote", "TempoMissing",  "TempoTooSlow",    "LengthMissing",    "LengthOutOfRange",
    "OctaveMissing", "OctaveOutOfRange", "OctaveUpAtTop", "OctaveDownAtBottom", "NoArticulation",
    "NumberIsRest", "NumberOutOfRange", "PauseMissing", "PauseZero",        "NoteLengthOutOfRange",
};
static_assert(sizeof kKindNames / sizeof kKindNames[0] == kLastFindingKind + 1);

// Whether the kind's value is a symbol of the text (shown as 'c'), a number, or none.
enum class Shown { kSymbol, kNumber, kNothing };
Shown ValueOf(FindingKind kind) {
  switch (kind) {
    case kNoCommand: case kStrayDigit: case kStraySign: case kSecondSign: case kNoDottedNote: case kNoArticulation:
      return Shown::kSymbol;
    case kTempoTooSlow: case kLengthOutOfRange: case kOctaveOutOfRange: case kNumberIsRest: case kNumberOutOfRange:
    case kNoteLengthOutOfRange:
      return Shown::kNumber;
    default:
      return Shown::kNothing;
  }
}

// One finding as "COLUMN:Kind(value)", the column counted from 1; with more than one
// string, "STRING/COLUMN:...", the string counted from 1. A symbol shows as 'c', a
// byte outside printable ASCII as '\xHH', the end of the text as end.
std::string Show(const sim::Machine::Found& f, size_t string, bool numbered) {
  char text[64];
  int n = numbered ? std::snprintf(text, sizeof text, "%zu/", string) : 0;
  n += std::snprintf(text + n, sizeof text - size_t(n), "%u:%s", unsigned(f.offset) + 1,
                     f.kind <= kLastFindingKind ? kKindNames[f.kind] : "?");
  switch (ValueOf(f.kind)) {
    case Shown::kSymbol:
      if (f.value == kEndOfText)
        std::snprintf(text + n, sizeof text - size_t(n), "(end)");
      else if (f.value > 0x20 && f.value < 0x7F)
        std::snprintf(text + n, sizeof text - size_t(n), "('%c')", char(f.value));
      else
        std::snprintf(text + n, sizeof text - size_t(n), "('\\x%02X')", unsigned(f.value));
      break;
    case Shown::kNumber: std::snprintf(text + n, sizeof text - size_t(n), "(%u)", unsigned(f.value)); break;
    case Shown::kNothing:
      if (f.value != 0) std::snprintf(text + n, sizeof text - size_t(n), "(%u?)", unsigned(f.value));
      break;
  }
  return text;
}

// The findings of `strings`, played one after another in a fresh run, separated by
// blanks.
std::string Findings(const std::vector<std::string>& strings) {
  FreshRun();
  std::string shown;
  size_t seen = 0;
  for (size_t i = 0; i < strings.size(); ++i) {
    PlayMusic(MusicString{u16(strings[i].size()), strings[i].data()});
    const std::vector<sim::Machine::Found>& found = sim::Pc().findings;
    for (; seen < found.size(); ++seen) shown += (shown.empty() ? "" : " ") + Show(found[seen], i + 1, strings.size() > 1);
  }
  return shown;
}

struct FindingCase {
  const char* name;
  std::vector<std::string> strings;
  const char* findings;  // "" for none
};

void PrintTo(const FindingCase& c, std::ostream* os) { *os << c.name; }

// Unless a case says otherwise, the state is the initial one: tempo 120, length 4,
// octave 4, articulation 7.
const FindingCase kFindingCases[] = {
    // Strings that need nothing said.
    {"EmptyText", {""}, ""},
    {"OnlyBlanks", {" \t\r\n\x01\x1f"}, ""},
    {"PlainNotes", {"CDEFGAB"}, ""},
    {"OwnLengths", {"C1 C8 C64 C064"}, ""},
    {"BlankBeforeLength", {"C 8"}, ""},
    {"Signs", {"C- B# E+ C+ c#"}, ""},
    {"SignThenLength", {"C#4 D-8"}, ""},
    {"LowestAndHighestLetters", {"O0C- O6B#"}, ""},
    {"LowerCase", {"o3c t150 l8 ms"}, ""},
    {"Tempi", {"T32 T999 T300 T120"}, ""},
    {"BlanksBetweenDigits", {"T1 2 0 C"}, ""},
    {"Lengths", {"L1 L64 L8"}, ""},
    {"CommaBehindNumbers", {"L8,C T90,C O3,C N40,P4,"}, ""},
    {"CommaBehindANoteLength", {"C4,D8,"}, ""},
    {"CommaBehindANote", {"C,D"}, ""},
    {"OtherSeparatorBehindANote", {"C!D/E*"}, ""},
    {"DotBehindOtherNumbers", {"L4. T90."}, ""},
    {"SeparatorBehindThreeDigits", {"T120,C"}, "5:NoCommand(',')"},
    {"OctaveAfterBlank", {"O 3C"}, ""},
    {"OctavesAtTheEdges", {"O0 O6 O4>><<<<"}, ""},
    {"Articulations", {"ML MN MS M L M\tS"}, ""},
    {"RestsByNumber", {"N0 N N, NC"}, ""},
    {"NotesByNumber", {"N1 N12 N13 N84"}, ""},
    {"Pauses", {"P1 P4 P64 P999"}, ""},
    {"NulIsABlank", {std::string("C\0D", 3)}, ""},
    {"TheTuneSetup", {"L8 T170 MS"}, ""},
    // Symbols that are no command.
    {"LetterNoCommand", {"X"}, "1:NoCommand('X')"},
    {"LowerCaseLetterNoCommand", {"h"}, "1:NoCommand('H')"},
    {"NonCommands", {"XH9+#!/"},
     "1:NoCommand('X') 2:NoCommand('H') 3:StrayDigit('9') 4:StraySign('+') 5:StraySign('#') 6:NoCommand('!') "
     "7:NoCommand('/')"},
    {"LoneDigit", {"4"}, "1:StrayDigit('4')"},
    {"SignBeforeItsLetter", {"#C"}, "1:StraySign('#')"},
    {"LoneMinus", {"-"}, "1:StraySign('-')"},
    {"HighBytesAndDelete", {"\x80\xff\x7f"}, "1:NoCommand('\\x80') 2:NoCommand('\\xFF') 3:NoCommand('\\x7F')"},
    {"SkipsAmongBlanks", {"  X \t Y"}, "3:NoCommand('X') 7:NoCommand('Y')"},
    // Numbers: at most three digits; a separator ends one.
    {"FourthDigit", {"T1200C"}, "5:StrayDigit('0')"},
    {"FourthAndFifthDigits", {"T12000C"}, "5:StrayDigit('0') 6:StrayDigit('0')"},
    {"FourDigitLength", {"L1234"}, "1:LengthOutOfRange(123) 5:StrayDigit('4')"},
    {"DigitBehindAComma", {"C,4"}, "3:StrayDigit('4')"},
    {"DigitsBehindACommaInANumber", {"L8,16"}, "4:StrayDigit('1') 5:StrayDigit('6')"},
    {"LeadingZerosPushADigitOut", {"C0064"}, "5:StrayDigit('4')"},
    // Tempo.
    {"TempoBelow32", {"T31"}, "1:TempoTooSlow(31)"},
    {"TempoZero", {"T0"}, "1:TempoTooSlow(0)"},
    {"TempoWithLeadingZero", {"T031"}, "1:TempoTooSlow(31)"},
    {"TempoWithoutNumber", {"T"}, "1:TempoMissing"},
    {"TempoBeforeALetter", {"T C"}, "1:TempoMissing"},
    {"TempoWithAComma", {"T,120"}, "1:TempoMissing 3:StrayDigit('1') 4:StrayDigit('2') 5:StrayDigit('0')"},
    // Length.
    {"LengthZero", {"L0C"}, "1:LengthOutOfRange(0)"},
    {"Length65", {"L65"}, "1:LengthOutOfRange(65)"},
    {"ThreeDigitLength", {"l123"}, "1:LengthOutOfRange(123)"},
    {"LengthWithoutNumber", {"L C"}, "1:LengthMissing"},
    // Octave.
    {"OctaveSeven", {"O7C"}, "1:OctaveOutOfRange(7)"},
    {"OctaveOfThreeDigits", {"O100"}, "1:OctaveOutOfRange(100)"},
    {"OctaveAtTheEnd", {"O"}, "1:OctaveMissing"},
    {"OctaveBeforeALetter", {"O C"}, "1:OctaveMissing"},
    {"OctaveWithAComma", {"O,C"}, "1:OctaveMissing"},
    {"UpPastSix", {">>>C"}, "3:OctaveUpAtTop"},
    {"UpFromSix", {"O6>"}, "3:OctaveUpAtTop"},
    {"DownPastZero", {"<<<<<"}, "5:OctaveDownAtBottom"},
    {"DownFromZero", {"O0 <"}, "4:OctaveDownAtBottom"},
    {"EveryStepPastTheTop", {"O5>>>"}, "4:OctaveUpAtTop 5:OctaveUpAtTop"},
    // Articulation.
    {"MTakesANote", {"MCD"}, "1:NoArticulation('C')"},
    {"MTakesANoteAfterBlanks", {"M C D"}, "1:NoArticulation('C')"},
    {"MTakesALowerCaseLetter", {"mb"}, "1:NoArticulation('B')"},
    {"MTakesADigit", {"M1 2"}, "1:NoArticulation('1') 4:StrayDigit('2')"},
    {"MTakesAnM", {"MMS"}, "1:NoArticulation('M') 3:NoCommand('S')"},
    {"MAtTheEnd", {"CM"}, "2:NoArticulation(end)"},
    {"MBeforeBlanksAtTheEnd", {"M  "}, "1:NoArticulation(end)"},
    // Notes by number.
    {"Number97", {"N97"}, "1:NumberOutOfRange(97)"},
    {"Number260", {"N260"}, "1:NumberOutOfRange(260)"},
    {"Number85IsARest", {"N85"}, "1:NumberIsRest(85)"},
    {"Number96IsARest", {"N96"}, "1:NumberIsRest(96)"},
    // Pauses.
    {"PauseWithoutNumber", {"P"}, "1:PauseMissing"},
    {"PauseWithAComma", {"P,"}, "1:PauseMissing"},
    {"PauseZero", {"P0"}, "1:PauseZero"},
    {"PauseZeros", {"P000"}, "1:PauseZero"},
    // A note's own length.
    {"NoteLength65", {"C65"}, "1:NoteLengthOutOfRange(65)"},
    {"NoteLengthZero", {"C0"}, "1:NoteLengthOutOfRange(0)"},
    {"NoteLengthOfThreeDigits", {"D#123"}, "1:NoteLengthOutOfRange(123)"},
    {"NoteLengthAfterBlanks", {"  e 99"}, "3:NoteLengthOutOfRange(99)"},
    // Signs and dots that a note's length reading uses up.
    {"SignAfterABlank", {"C #"}, "3:StraySign('#')"},
    {"SignAfterANul", {std::string("C\0#", 3)}, "3:StraySign('#')"},
    {"SignBehindTheLength", {"C4#"}, "3:StraySign('#')"},
    {"SignBehindSignAndLength", {"C#4#"}, "4:StraySign('#')"},
    {"SecondFlat", {"C--"}, "3:SecondSign('-')"},
    {"SharpThenPlus", {"C#+"}, "3:SecondSign('+')"},
    {"SecondSignAfterABlank", {"C- -"}, "4:SecondSign('-')"},
    {"ThirdSign", {"C---"}, "3:SecondSign('-') 4:StraySign('-')"},
    {"DottedNote", {"C4."}, "3:NoDottedNote('.')"},
    {"DotWithoutLength", {"C."}, "2:NoDottedNote('.')"},
    {"DoubleDot", {"C4.."}, "3:NoDottedNote('.') 4:NoCommand('.')"},
    {"LengthOutOfRangeAndDot", {"C0."}, "1:NoteLengthOutOfRange(0) 3:NoDottedNote('.')"},
    {"DotBehindThreeDigits", {"C008."}, "5:NoCommand('.')"},
    // The state carries from string to string, and so do the findings' causes.
    {"UpAtTopInTheNextString", {"O6", ">"}, "2/1:OctaveUpAtTop"},
    {"DownInTheNextStringOfOctaveZero", {"O0C", "C<C"}, "2/2:OctaveDownAtBottom"},
    {"EachStringFromColumnOne", {"X", "  Y", "", "Z"}, "1/1:NoCommand('X') 2/3:NoCommand('Y') 4/1:NoCommand('Z')"},
    {"MAtTheEndOfAString", {"M", "S"}, "1/1:NoArticulation(end) 2/1:NoCommand('S')"},
};

class FindingStrings : public ::testing::TestWithParam<FindingCase> {};

TEST_P(FindingStrings, TellWhatTheInterpreterFound) { EXPECT_EQ(Findings(GetParam().strings), GetParam().findings); }

INSTANTIATE_TEST_SUITE_P(Findings, FindingStrings, ::testing::ValuesIn(kFindingCases),
                         [](const auto& test) { return std::string(test.param.name); });

// The built-in tune, as its seven strings are played, has nothing to say.
TEST(Findings, TheTuneHasNone) {
  FreshRun();
  PlayTune();
  EXPECT_TRUE(sim::Pc().findings.empty()) << sim::Pc().findings.size();
}

// ---- What the telling does not change ----------------------------------------------------

// The speaker operations of `strings` in a fresh run.
std::vector<std::string> Sound(const std::vector<std::string>& strings) {
  FreshRun();
  for (const std::string& s : strings) PlayMusic(MusicString{u16(s.size()), s.data()});
  return sim::Pc().soundOps;
}

// A finding is told as soon as it is read: before the operations of the command that
// follows it, and a note's own findings before its sound (the listing and the check
// keep in step).
TEST(Findings, ToldBeforeTheSoundThatFollows) {
  struct Case {
    const char* music;
    std::vector<size_t> ops;  // the count of operations (set-up included) before each finding
  } cases[] = {
      {"C65", {1}},
      {"CX", {1 + 5}},           // C: divisor, on, wait, off, wait
      {"C#4#D", {1}},
      {"P0C", {1 + 1}},          // the pause's off first
      {"N97C", {1}},
      {"MLCX", {1 + 3}},         // a held C: divisor, on, wait
  };
  for (const Case& c : cases) {
    FreshRun();
    PlayMusic(MusicString{u16(std::string(c.music).size()), c.music});
    std::vector<size_t> ops;
    for (const sim::Machine::Found& f : sim::Pc().findings) ops.push_back(f.op);
    EXPECT_EQ(ops, c.ops) << c.music;
  }
}

// The findings of every case come in the order of their offsets within each string,
// each inside its string, and a skipped symbol's value is the byte at its offset
// (a letter as its capital).
TEST(Findings, InOrderInsideTheTextAndNamingTheSymbol) {
  for (const FindingCase& c : kFindingCases) {
    FreshRun();
    size_t seen = 0;
    for (const std::string& s : c.strings) {
      PlayMusic(MusicString{u16(s.size()), s.data()});
      const std::vector<sim::Machine::Found>& found = sim::Pc().findings;
      for (size_t i = seen; i < found.size(); ++i) {
        ASSERT_LT(found[i].offset, s.size()) << c.name;
        if (i > seen) {
          EXPECT_LE(found[i - 1].offset, found[i].offset) << c.name;
        }
        u8 byte = u8(s[found[i].offset]);
        if (byte >= 'a' && byte <= 'z') byte = u8(byte - 'a' + 'A');
        switch (found[i].kind) {
          case kNoCommand: case kStrayDigit: case kStraySign: case kSecondSign: case kNoDottedNote:
            EXPECT_EQ(found[i].value, byte) << c.name;
            break;
          default:  // a command: at its letter
            EXPECT_NE(std::string("TLOM><NPABCDEFG").find(char(byte)), std::string::npos) << c.name;
        }
      }
      seen = found.size();
    }
  }
}

// Strings full of findings sound exactly as the same strings with the found symbols
// taken out where they are skipped: the telling itself sounds nothing.
TEST(Findings, SkippedSymbolsSoundAsIfTheyWereNotThere) {
  const std::pair<std::vector<std::string>, std::vector<std::string>> cases[] = {
      {{"XC H D ; 9"}, {"C D"}},
      {{"#C E!"}, {"C E"}},
      {{"T1200C"}, {"T120C"}},
      {{"C,4D"}, {"C,D"}},
      {{"\x80\xff C"}, {"C"}},
  };
  for (const auto& [with, without] : cases) EXPECT_EQ(Sound(with), Sound(without)) << with[0];
}

// ---- The messages ----------------------------------------------------------------------------

// A symbol between apostrophes, as the site shows one; a byte beyond ASCII as \xHH.
size_t PlainQuote(u8 symbol, char* out) {
  if (symbol >= 0x21 && symbol < 0x7F) {
    out[0] = '\'', out[1] = char(symbol), out[2] = '\'';
    return 3;
  }
  return size_t(std::snprintf(out, findings::kQuoteRoom, "'\\x%02X'", unsigned(symbol)));
}

std::string Message(FindingKind kind, u16 value) {
  char out[findings::kMessageRoom];
  size_t length = findings::Describe(kind, value, PlainQuote, out);
  EXPECT_EQ(length, std::string(out).size());
  return out;
}

TEST(Findings, MessagesOfEveryKind) {
  struct Case {
    FindingKind kind;
    u16 value;
    const char* message;
  } cases[] = {
      {kNoCommand, 'X', "'X' skipped: no command"},
      {kNoCommand, 0x80, "'\\x80' skipped: no command"},
      {kStrayDigit, '0', "'0' skipped: a digit where no number is read"},
      {kStraySign, '#', "'#' skipped: a sign goes directly behind its note letter"},
      {kSecondSign, '-', "'-' skipped: a note takes one sign"},
      {kNoDottedNote, '.', "'.' skipped: there are no dotted notes"},
      {kTempoMissing, 0, "T without a number: the tempo stays"},
      {kTempoTooSlow, 31, "T 31 is below 32: the tempo stays"},
      {kTempoTooSlow, 0, "T 0 is below 32: the tempo stays"},
      {kLengthMissing, 0, "L without a number: the length stays"},
      {kLengthOutOfRange, 65, "L 65 is not 1 to 64: the length stays"},
      {kLengthOutOfRange, 999, "L 999 is not 1 to 64: the length stays"},
      {kOctaveMissing, 0, "O without a number: the octave stays"},
      {kOctaveOutOfRange, 7, "O 7 is above 6: the octave stays"},
      {kOctaveUpAtTop, 0, "> in octave 6, the highest: the octave stays"},
      {kOctaveDownAtBottom, 0, "< in octave 0, the lowest: the octave stays"},
      {kNoArticulation, 'C', "M takes 'C', which is not L, N or S: the articulation stays"},
      {kNoArticulation, kEndOfText, "M at the end of the string: the articulation stays"},
      {kNumberIsRest, 85, "N 85 is above 84: a rest"},
      {kNumberOutOfRange, 260, "N 260 is above 96: no note, no rest"},
      {kPauseMissing, 0, "P without a number: no pause"},
      {kPauseZero, 0, "P 0: no pause"},
      {kNoteLengthOutOfRange, 65, "length 65 is not 1 to 64: the note takes the current length"},
      {kNoteLengthOutOfRange, 0, "length 0 is not 1 to 64: the note takes the current length"},
  };
  bool covered[kLastFindingKind + 1] = {};
  for (const Case& c : cases) {
    EXPECT_EQ(Message(c.kind, c.value), c.message);
    covered[c.kind] = true;
  }
  for (u8 kind = 1; kind <= kLastFindingKind; ++kind) EXPECT_TRUE(covered[kind]) << kKindNames[kind];
  EXPECT_EQ(Message(FindingKind(0), 0), "");
  EXPECT_EQ(Message(FindingKind(kLastFindingKind + 1), 0), "");
}

// The longest message, with the longest quote, fits its room.
TEST(Findings, MessagesFitTheirRoom) {
  auto longest = [](u8, char* out) {
    for (size_t i = 0; i + 1 < findings::kQuoteRoom; ++i) out[i] = 'q';
    return findings::kQuoteRoom - 1;
  };
  for (u8 kind = 1; kind <= kLastFindingKind; ++kind) {
    char out[findings::kMessageRoom + 32];
    for (char& c : out) c = '\x55';
    size_t length = findings::Describe(FindingKind(kind), 999, longest, out);
    EXPECT_LT(length, findings::kMessageRoom) << kKindNames[kind];
    EXPECT_EQ(out[findings::kMessageRoom], '\x55') << kKindNames[kind];
  }
}

}  // namespace
