// SPDX-License-Identifier: MIT
// The interpreter, the sound layer and the tune on the simulated PC: music strings
// against the speaker operations and port writes a PC would see.
#include <gtest/gtest.h>

#include <numeric>
#include <ostream>
#include <string>
#include <vector>

#include "platform/program.h"
#include "platform/sim/sim.h"
#include "platform/speaker.h"
#include "tune/music.h"
#include "tune/sound.h"
#include "tune/tune.h"

namespace {

// A fresh machine and a fresh run: default PlayState, sound layer unprepared.
void FreshRun() {
  // Both resets are needed. This one starts the machine's record of operations and port writes
  // over; the next puts back the player's own state, which would otherwise carry a tempo, an
  // octave or an already prepared sound layer from one case into the next.
  sim::Reset(sim::Config{});
  ResetPlayer();
}

// The operations since the last call, compactly: "d1140" (divisor), "on", "off",
// "w448" (wait), "setup"; separated by blanks.
size_t opsSeen = 0;
// The cursor opsSeen outlives the call, so two calls in a row split one run into consecutive
// pieces. After FreshRun the caller has to set it back to 0: a cursor left beyond the end of the
// new, shorter list would skip operations without any failure here.
std::string NewOps() {
  std::string text;
  const std::vector<std::string>& ops = sim::Pc().soundOps;
  for (; opsSeen < ops.size(); ++opsSeen) {
    const std::string& op = ops[opsSeen];
    // rfind with position 0 can match only at the start, so it is a prefix test. "divisor 1140"
    // loses its first 8 characters and becomes "d1140", "wait 448" loses 5 and becomes "w448";
    // other operations keep their full text.
    std::string brief = op.rfind("divisor ", 0) == 0 ? "d" + op.substr(8)
                        : op.rfind("wait ", 0) == 0  ? "w" + op.substr(5)
                                                     : op;
    text += (text.empty() ? "" : " ") + brief;
  }
  return text;
}

// The text is handed over as a length and a pointer, so NUL bytes inside it reach the interpreter.
// The length is cut to 16 bits: a text must stay below 65,536 bytes to be played whole.
void Play(const std::string& music) { PlayMusic(MusicString{u16(music.size()), music.data()}); }

// Plays `strings` one after another in a fresh run and gives the operations after
// the set-up.
std::string Trace(const std::vector<std::string>& strings) {
  // One fresh run serves all the strings, which lets a case show what carries over: {"O3", "C"}
  // plays the C of octave 3, divisor 2,280.
  FreshRun();
  opsSeen = 0;
  for (const std::string& s : strings) Play(s);
  std::string ops = NewOps();
  EXPECT_EQ(ops.rfind("setup", 0), 0u) << ops;
  // Drops "setup" and the blank behind it, 6 characters: "setup off" gives "off". If no operation
  // followed the set-up, the text is just "setup", 5 characters, and the result is empty, as the
  // case EmptyText expects.
  return ops.size() > 6 ? ops.substr(6) : "";
}

struct MusicCase {
  // Becomes the last part of the test's name, so GoogleTest needs it to be unique in the table and
  // made of letters, digits and underscores.
  const char* name;
  std::vector<std::string> strings;
  // The waits are the note's length split by the articulation in eighths, with the sounding part
  // rounded down and the rest given to the silence. At tempo 300 a quarter is 816 / 4 = 204 units:
  // 204 * 7 / 8 = 178 sounding, then 204 - 178 = 26 silent. Legato, 8 eighths, leaves no silence
  // and so no "off" between notes.
  const char* ops;  // after "setup"
};

// Failures name the case rather than dump its bytes.
void PrintTo(const MusicCase& c, std::ostream* os) { *os << c.name; }

// Unless a case sets it, the state is the initial one: tempo 120 (a whole note of
// 2,048 units), length 4, octave 4, articulation 7. C of octave 4 is 1,046 Hz,
// divisor 1,140; D is 1,174 Hz, divisor 1,015. Each string ends with "off".
const MusicCase kMusicCases[] = {
    // Notes and their lengths.
    {"QuarterC", {"C"}, "d1140 on w448 off w64 off"},
    {"SixtyFourthC", {"C64"}, "d1140 on w28 off w4 off"},
    {"WholeC", {"C1"}, "d1140 on w1792 off w256 off"},
    {"LengthAbove64IsDefault", {"C65"}, "d1140 on w448 off w64 off"},
    {"LengthZeroIsDefault", {"C0"}, "d1140 on w448 off w64 off"},
    {"CommaEndsTheLength", {"C,4"}, "d1140 on w448 off w64 off"},
    {"BlankBeforeLengthDigits", {"C 8"}, "d1140 on w224 off w32 off"},
    {"SignMustTouchTheLetter", {"C #"}, "d1140 on w448 off w64 off"},
    {"NulIsABlankNotASign", {std::string("C\0#", 3)}, "d1140 on w448 off w64 off"},
    {"LengthOfOneNoteOnly", {"C8D"}, "d1140 on w224 off w32 d1015 on w448 off w64 off"},
    // Signs and octaves: C flat 988 Hz, B sharp 2,093, E sharp is F 1,397, C sharp 1,108.
    {"Flat", {"C-"}, "d1207 on w448 off w64 off"},
    {"OnlyOneSign", {"C--"}, "d1207 on w448 off w64 off"},
    {"SharpWithHash", {"B#"}, "d569 on w448 off w64 off"},
    {"SharpWithPlus", {"C+"}, "d1076 on w448 off w64 off"},
    {"ESharpIsF", {"E+"}, "d853 on w448 off w64 off"},
    {"LowestLetterPitch", {"O0C-"}, "d19552 on w448 off w64 off"},
    {"HighestLetterPitch", {"O6B#"}, "d142 on w448 off w64 off"},
    {"LowerCaseLetters", {"o3c"}, "d2280 on w448 off w64 off"},
    {"LowerCaseNote", {"c"}, "d1140 on w448 off w64 off"},
    // Tempo: 32 gives a whole note of 7,680 units, 999 of 240, 300 of 816.
    {"TempoBelow32Ignored", {"T31C"}, "d1140 on w448 off w64 off"},
    {"TempoWithoutNumber", {"T C"}, "d1140 on w448 off w64 off"},
    {"SlowestTempo", {"T32C"}, "d1140 on w1680 off w240 off"},
    {"FastestTempo", {"T999C"}, "d1140 on w52 off w8 off"},
    {"TempoDividesFirst", {"T300C"}, "d1140 on w178 off w26 off"},
    {"FourthDigitIsSkipped", {"T1200C"}, "d1140 on w448 off w64 off"},
    {"BlanksBetweenDigits", {"T1 2 0 C"}, "d1140 on w448 off w64 off"},
    // Octave commands.
    {"OctaveSevenIgnored", {"O7C"}, "d1140 on w448 off w64 off"},
    {"OctaveWithoutNumber", {"O C"}, "d1140 on w448 off w64 off"},
    {"OctaveWithSeparator", {"O,C"}, "d1140 on w448 off w64 off"},
    {"OctaveAtTheEnd", {"O", "C"}, "off d1140 on w448 off w64 off"},
    {"OctaveAfterBlank", {"O 3C"}, "d2280 on w448 off w64 off"},
    {"UpFromSix", {"O6>C"}, "d284 on w448 off w64 off"},
    {"DownFromZero", {"O0<C"}, "d18349 on w448 off w64 off"},
    {"UpAndDown", {"<C>>C"}, "d2280 on w448 off w64 d569 on w448 off w64 off"},
    // Articulation.
    {"MUsesUpTheNextSymbol", {"MC D"}, "d1015 on w448 off w64 off"},
    {"MWithOtherLetter", {"MBC"}, "d1140 on w448 off w64 off"},
    {"MAtTheEnd", {"M"}, "off"},
    {"Staccato", {"MSC"}, "d1140 on w384 off w128 off"},
    {"LegatoHoldsIntoTheNextTone", {"ML C D"}, "d1140 on w512 d1015 on w512 off"},
    {"LegatoThroughARest", {"ML C N0 D"}, "d1140 on w512 w512 d1015 on w512 off"},
    {"PauseEndsAHeldTone", {"ML C P4 D"}, "d1140 on w512 off w512 d1015 on w512 off"},
    {"NormalRestAfterHeldTone", {"ML C MN N0 D"}, "d1140 on w512 w448 off w64 d1015 on w448 off w64 off"},
    {"HeldToneEndsWithTheString", {"MLC", "D"}, "d1140 on w512 off d1015 on w512 off"},
    // Default length.
    {"LengthZeroIgnored", {"L0C"}, "d1140 on w448 off w64 off"},
    {"Length65Ignored", {"L65C"}, "d1140 on w448 off w64 off"},
    {"ThreeDigitLengthIgnored", {"L123C"}, "d1140 on w448 off w64 off"},
    {"FourDigitLength", {"L1234C"}, "d1140 on w448 off w64 off"},
    {"Length64", {"L64C"}, "d1140 on w28 off w4 off"},
    {"LengthThenComma", {"L8,C"}, "d1140 on w224 off w32 off"},
    // Notes by number and rests.
    {"RestZero", {"N0"}, "w448 off w64 off"},
    {"RestWithoutNumber", {"N"}, "w448 off w64 off"},
    {"RestWithSeparator", {"N,"}, "w448 off w64 off"},
    {"Rest85", {"N85"}, "w448 off w64 off"},
    {"Rest96", {"N96"}, "w448 off w64 off"},
    {"RestThenNote", {"NC"}, "w448 off w64 d1140 on w448 off w64 off"},
    {"Number97DoesNothing", {"N97"}, "off"},
    {"Number260DoesNothing", {"N260"}, "off"},
    {"LowestNumber", {"N1"}, "d18349 on w448 off w64 off"},
    {"BOfOctaveZero", {"N12"}, "d9696 on w448 off w64 off"},
    {"COfOctaveOne", {"N13"}, "d9174 on w448 off w64 off"},
    {"HighestNumber", {"N84"}, "d150 on w448 off w64 off"},
    {"NumberKeepsTheOctave", {"O2 N49 C"}, "d1140 on w448 off w64 d4569 on w448 off w64 off"},
    {"NumberUsesTheDefaultLength", {"L8N49"}, "d1140 on w224 off w32 off"},
    // Pauses.
    {"PauseWithoutNumber", {"P"}, "off off"},
    {"PauseZero", {"P0"}, "off off"},
    {"QuarterPause", {"P4"}, "off w512 off"},
    {"WholePause", {"P1"}, "off w2048 off"},
    {"PauseIgnoresArticulation", {"MS T32 P3"}, "off w2560 off"},
    // What is skipped.
    {"NonCommands", {"XH9+#!/"}, "off"},
    {"ControlCharactersAndHighBytes", {"\t\x80\xff\r\nC"}, "d1140 on w448 off w64 off"},
    {"EmptyText", {""}, ""},
    {"EmptyTextAfterAString", {"C", ""}, "d1140 on w448 off w64 off"},
    // The state persists across strings.
    {"OctaveCarriesOver", {"O3", "C"}, "off d2280 on w448 off w64 off"},
    {"TempoLengthArticulationCarryOver", {"T170L8MS", "C"}, "off d1140 on w135 off w45 off"},
};

class MusicStrings : public ::testing::TestWithParam<MusicCase> {};

TEST_P(MusicStrings, SoundAsExpected) { EXPECT_EQ(Trace(GetParam().strings), GetParam().ops); }

// The last argument names each test after its case; without it GoogleTest would number them, and
// inserting a row would shift the names of all later ones.
INSTANTIATE_TEST_SUITE_P(Interpreter, MusicStrings, ::testing::ValuesIn(kMusicCases),
                         [](const auto& test) { return std::string(test.param.name); });

// ---- The state after a string --------------------------------------------------------

struct StateCase {
  const char* music;
  // In the order tempo, note length, articulation, octave shift. The shift counts octaves down
  // from the sixth, so the initial octave 4 is 2, O6 is 0 and O0 is 6.
  PlayStateRecord after;
};

// Compares field by field; a field added to the record goes unchecked until it is added here too.
bool Same(const PlayStateRecord& a, const PlayStateRecord& b) {
  return a.tempo == b.tempo && a.noteLength == b.noteLength && a.articulation == b.articulation &&
         a.octaveShift == b.octaveShift;
}

// Besides the commands' limits, the table pins what must not change the state: C8 sets a length
// for its own note only, so the default stays 4, and N1 sounds a pitch of octave 0 while the shift
// stays 2.
TEST(Interpreter, CommandsSetTheStateWithinTheirRanges) {
  const StateCase cases[] = {
      {"", {120, 4, 7, 2}},         {"T32", {32, 4, 7, 2}},      {"T999", {999, 4, 7, 2}},
      {"T31", {120, 4, 7, 2}},      {"L64", {120, 64, 7, 2}},    {"L1", {120, 1, 7, 2}},
      {"O0", {120, 4, 7, 6}},       {"O6", {120, 4, 7, 0}},      {"O6>>", {120, 4, 7, 0}},
      {"O0<<", {120, 4, 7, 6}},     {"ML", {120, 4, 8, 2}},      {"MS", {120, 4, 6, 2}},
      {"MLMN", {120, 4, 7, 2}},     {"L8 T170 MS", {170, 8, 6, 2}}, {"C8", {120, 4, 7, 2}},
      {"N1", {120, 4, 7, 2}},
  };
  for (const StateCase& c : cases) {
    // A fresh run for each case keeps the rows independent: "T31" must leave the initial 120, not
    // the 999 set by the row before it.
    FreshRun();
    Play(c.music);
    EXPECT_TRUE(Same(PlayState, c.after)) << c.music << ": tempo " << PlayState.tempo << " length "
                                          << PlayState.noteLength << " articulation " << PlayState.articulation
                                          << " shift " << int(PlayState.octaveShift);
  }
}

// ---- The sound layer ----------------------------------------------------------------------

TEST(SoundLayer, PreparesOncePerRunEvenForAnEmptyText) {
  FreshRun();
  opsSeen = 0;
  Play("");
  EXPECT_EQ(NewOps(), "setup");  // the speaker is left alone
  Play("C");
  Play("");
  EXPECT_EQ(NewOps(), "d1140 on w448 off w64 off");
  // The layer is prepared already, so an explicit call must add no operation; the control port
  // count below confirms this at the level of the ports.
  PrepareSound();
  EXPECT_EQ(NewOps(), "");
  // Must be an ASSERT: front() below is undefined on an empty list.
  ASSERT_FALSE(sim::Pc().portWrites.empty());
  int controlWrites = 0;
  // The comparison adds 1 for each write to port 43h, the timer's control port, and 0 for the
  // others.
  for (auto [port, value] : sim::Pc().portWrites) controlWrites += port == 0x43;
  EXPECT_EQ(controlWrites, 1);
  // B6h is binary 10 11 011 0: counter 2, low byte then high byte, square wave, binary counting.
  // It has to come before any divisor, as it tells the timer how to take the two bytes.
  EXPECT_EQ(sim::Pc().portWrites.front(), (std::pair<u16, u8>{0x43, 0xB6}));
}

// The calls of one case in order: a tone, or a delay when `tone` is false.
struct LayerCall {
  bool tone;
  // Not used for a delay; the table gives 0 there.
  u16 frequency;
  // The sign matters for a tone: a negative duration waits for its absolute value and leaves the
  // speaker on. A delay just takes the absolute value.
  i16 duration;
};
struct LayerCase {
  const char* name;
  std::vector<LayerCall> calls;
  const char* ops;
  // True only if both low bits of port 61h are set at the end, which is the state a held tone
  // leaves behind.
  bool speakerOnAfter;
};

// Failures name the case rather than dump its bytes.
void PrintTo(const LayerCase& c, std::ostream* os) { *os << c.name; }

// The divisors follow from the timer's clock of about 1.19 MHz: 1046 * 1140 = 1,192,440 and 37 *
// 32235 = 1,192,695. 37 Hz is the lowest frequency that starts a tone; a lower one leaves the
// divisor and the speaker as they are, yet still waits and, unless held, ends with "off". The most
// negative delay is there because 32,768 does not fit in an i16.
const LayerCase kLayerCases[] = {
    {"Tone", {{true, 1046, 448}}, "d1140 on w448 off", false},
    {"LowestFrequency", {{true, 37, 1}}, "d32235 on w1 off", false},
    {"HighestFrequency", {{true, 8372, 1}}, "d142 on w1 off", false},
    {"BelowLowestStartsNothing", {{true, 36, 100}}, "w100 off", false},
    {"ZeroFrequencyZeroDuration", {{true, 0, 0}}, "off", false},
    {"NegativeDurationHolds", {{true, 1046, -512}}, "d1140 on w512", true},
    {"HeldToneGoesOnThroughSilence", {{true, 1046, -512}, {true, 0, -512}}, "d1140 on w512 w512", true},
    {"HeldToneEndsAtNextUnheldCall", {{true, 1046, -512}, {true, 20, 10}}, "d1140 on w512 w10 off", false},
    {"DelayZero", {{false, 0, 0}}, "", false},
    {"DelayNegative", {{false, 0, -5}}, "w5", false},
    {"DelayMostNegative", {{false, 0, -32768}}, "w32768", false},
    {"DelayLongest", {{false, 0, 32767}}, "w32767", false},
};

class SoundLayerCalls : public ::testing::TestWithParam<LayerCase> {};

TEST_P(SoundLayerCalls, OperationsAsExpected) {
  FreshRun();
  PrepareSound();
  // Puts the cursor behind the set-up, so the expected operations begin with the case's first
  // call.
  opsSeen = sim::Pc().soundOps.size();
  for (const LayerCall& call : GetParam().calls) {
    if (call.tone)
      SoundTone(call.frequency, call.duration);
    else
      Delay(call.duration);
  }
  EXPECT_EQ(NewOps(), GetParam().ops);
  EXPECT_EQ((sim::Pc().port61 & 0x03) == 0x03, GetParam().speakerOnAfter);
}

INSTANTIATE_TEST_SUITE_P(SoundLayer, SoundLayerCalls, ::testing::ValuesIn(kLayerCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(SoundLayer, ToneWritesDivisorLowByteFirstThenConnectsAndDisconnects) {
  FreshRun();
  PrepareSound();
  SoundTone(1046, 448);
  // 1,140 is 474h, so 74h goes to port 42h first and 04h second. Port 61h holds 30h on a fresh
  // machine: connecting gives 33h, disconnecting 30h again.
  std::vector<std::pair<u16, u8>> expected = {{0x43, 0xB6}, {0x42, 0x74}, {0x42, 0x04}, {0x61, 0x33}, {0x61, 0x30}};
  EXPECT_EQ(sim::Pc().portWrites, expected);
}

TEST(SoundLayer, SpeakerBitsLeaveTheOtherBitsOfPort61Alone) {
  // The values cover both low bits clear with the others partly set, all clear or all set, and
  // each low bit set alone: 4Dh ends in 01, B2h in 10. Disconnecting clears both bits rather than
  // restoring the old value, so 4Dh goes to 4Fh and then 4Ch.
  for (u8 before : {u8(0x30), u8(0x00), u8(0xFC), u8(0x4D), u8(0xB2)}) {
    FreshRun();
    sim::Pc().port61 = before;
    // Each call is made twice to show that it writes the port even when the bits already have the
    // wanted value.
    ConnectSpeaker();
    ConnectSpeaker();
    DisconnectSpeaker();
    DisconnectSpeaker();
    std::vector<std::pair<u16, u8>> expected = {{0x61, u8(before | 0x03)},
                                                {0x61, u8(before | 0x03)},
                                                {0x61, u8(before & 0xFC)},
                                                {0x61, u8(before & 0xFC)}};
    EXPECT_EQ(sim::Pc().portWrites, expected) << "port 61h was " << int(before);
  }
}

// ---- The tune -----------------------------------------------------------------------------

// The operations of each of the seven steps of the tune, in a fresh run.
std::vector<std::string> StepTraces() {
  FreshRun();
  opsSeen = 0;
  std::vector<std::string> steps;
  // All steps share one run, since the phrases rely on the tempo, length and articulation set by
  // the first step and on the octave the step before them left.
  for (const MusicString* step : TuneOrder) {
    PlayMusic(*step);
    steps.push_back(NewOps());
    EXPECT_EQ(PlayState.tempo, 170);
    EXPECT_EQ(PlayState.noteLength, 8);
    EXPECT_EQ(PlayState.articulation, 6);
    // Shift 2 is octave 4 and shift 3 is octave 3, the only octaves in which a step may end.
    EXPECT_TRUE(PlayState.octaveShift == 2 || PlayState.octaveShift == 3) << int(PlayState.octaveShift);
  }
  return steps;
}

// Expects single blanks, as NewOps writes them; two in a row would give an empty word. An empty
// text gives no words.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    // The last word has no blank behind it and runs to the end of the text; the step past it then
    // ends the loop.
    if (end == std::string::npos) end = text.size();
    words.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

int Count(const std::string& ops, const std::string& word) {
  int n = 0;
  for (const std::string& w : Words(ops)) n += w == word;
  return n;
}

// Adds up the waits, sounding and silent alike: "d1140 on w448 off w64 off" is 448 + 64 = 512
// units, a quarter note at tempo 120.
long Units(const std::string& ops) {
  long units = 0;
  for (const std::string& w : Words(ops))
    if (w[0] == 'w') units += std::stol(w.substr(1));
  return units;
}

TEST(Tune, SetupSoundsNothingAndEveryPhraseIsFourWholeNotes) {
  std::vector<std::string> steps = StepTraces();
  // An ASSERT, since the indexing below needs all seven steps.
  ASSERT_EQ(steps.size(), 7u);
  EXPECT_EQ(steps[0], "setup off");
  // Entry 0 stands for the set-up step and is not read by the loop. The others add up to the 152
  // notes of the whole tune.
  const int notes[7] = {0, 26, 26, 24, 24, 26, 26};
  for (int i = 1; i < 7; ++i) {
    // At tempo 170 an eighth is 135 + 45 = 180 units, so a whole note is 1,440 and four of them
    // 5,760.
    EXPECT_EQ(Units(steps[i]), 5760) << "step " << i + 1;
    EXPECT_EQ(Count(steps[i], "on"), notes[i]) << "step " << i + 1;
  }
}

TEST(Tune, RepeatsSoundAlike) {
  std::vector<std::string> steps = StepTraces();
  ASSERT_EQ(steps.size(), 7u);
  EXPECT_EQ(steps[3], steps[4]);  // PhraseC in the octave PhraseB ends in is PhraseD
  EXPECT_EQ(steps[5], steps[1]);
  EXPECT_EQ(steps[6], steps[2]);
  // Guards the comparisons above: they would prove little if the phrases all sounded the same.
  EXPECT_NE(steps[1], steps[2]);
}

// The first `count` words of `ops`, joined by blanks.
std::string FirstWords(const std::string& ops, size_t count) {
  // A count beyond the number of words gives the whole text. One unheld note takes five words,
  // divisor, "on", wait, "off" and wait, so 35 words are seven notes and 10 are two.
  std::vector<std::string> words = Words(ops);
  std::string text;
  for (size_t i = 0; i < count && i < words.size(); ++i) text += (i ? " " : "") + words[i];
  return text;
}

TEST(Tune, FirstNotesAndPhraseCAfterPhraseB) {
  std::vector<std::string> steps = StepTraces();
  ASSERT_EQ(steps.size(), 7u);
  // D E F G A F as eighths (135 + 45 units), then A as a quarter (270 + 90), octave 3.
  EXPECT_EQ(FirstWords(steps[1], 35),
            "d2031 on w135 off w45 d1809 on w135 off w45 d1708 on w135 off w45 d1521 on w135 off w45 "
            "d1355 on w135 off w45 d1708 on w135 off w45 d1355 on w270 off w90");
  // PhraseC starts with A and B in octave 3, where PhraseB left the octave.
  EXPECT_EQ(FirstWords(steps[3], 10), "d1355 on w135 off w45 d1208 on w135 off w45");
}

TEST(Tune, WholeTuneIs152NotesIn34560Units) {
  FreshRun();
  opsSeen = 0;
  PlayTune();
  std::string ops = NewOps();
  EXPECT_EQ(Count(ops, "setup"), 1);
  EXPECT_EQ(Count(ops, "on"), 152);
  // Six phrases of 5,760 units; the set-up step adds no time.
  EXPECT_EQ(Units(ops), 34560);
  EXPECT_EQ(sim::Pc().port61 & 0x03, 0);
}

TEST(Tune, ProgramPlaysTheTuneAndEndsWithCodeZero) {
  ResetPlayer();
  EXPECT_EQ(sim::Run(sim::Config{}, ProgramMain), sim::End::Exit);
  EXPECT_EQ(sim::Pc().exitCode, 0);
  // Has to be a copy, taken before FreshRun starts the machine's record over; a reference would
  // compare the second run with itself.
  std::vector<std::string> programOps = sim::Pc().soundOps;
  FreshRun();
  PlayTune();
  EXPECT_EQ(programOps, sim::Pc().soundOps);
  EXPECT_EQ(sim::Pc().stdoutText, "");
}

}  // namespace
