// SPDX-License-Identifier: MIT
// The Linux bravolt's start: the options, then the music strings (or the built-in
// tune) played through the logic's own interpreter, the one PlayState carrying from
// each string to the next as in the tune. Before anything sounds, a dry run of the
// same strings against a speaker that only counts its waits gives the length, for
// the progress line and the WAV header; then the interpreter's and the sound
// layer's state start afresh, as at program start. The notes' listing, the MIDI
// file and the check of the strings are made of runs of the same strings with the
// speaker in its dry run.
#include "platform/linux/audio/player.h"

#include <getopt.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dos_services.h"
#include "platform/linux/audio/check.h"
#include "platform/linux/audio/file_output.h"
#include "platform/linux/audio/output.h"
#include "platform/linux/audio/score_output.h"
#include "platform/linux/audio/sinks.h"
#include "platform/linux/process/end.h"
#include "platform/linux/process/messages.h"
#include "platform/linux/process/process.h"
#include "platform/linux/process/quote.h"
#include "platform/linux/process/version.h"
#include "platform/shared/midi.h"
#include "platform/shared/square_wave.h"
#include "tune/music.h"
#include "tune/sound.h"
#include "tune/tune.h"

namespace audio {
namespace {

// The most music the program takes: a music string's length is 16 bits, and a piece
// is at most 256 strings. More is refused before anything is played, and standard
// input is read no further than its first string too many or too long.
constexpr size_t kLongestMusicString = 0xFFFF;
constexpr size_t kMostStrings = 256;

// The kind of file --output writes: by the file's name (.mid or .midi a MIDI file,
// anything else a WAV file), or as --format says.
enum class Format { kByName, kWav, kMidi };

struct Settings {
  const char* output = nullptr;  // a file, "-" standard output; none: the audio device
  Format format = Format::kByName;
  bool notes = false;            // --notes: the listing instead of sound
  bool check = false;            // --check: the findings instead of sound
  bool quiet = false;
  u8 volume = kDefaultVolume;
  u8 program = midi::kDefaultProgram;
  bool builtInTune = true;
};
Settings settings;

// The strings to play, in order; they point into the arguments and into what
// standard input brought, which stays until the end.
MusicString strings[kMostStrings];
size_t stringCount = 0;

// Memory of start-up that lives until the end; none is ever given back.
void* Grow(void* block, size_t bytes) {
  void* grown = std::realloc(block, bytes);
  if (grown == nullptr) lnx::Fail("out of memory");
  return grown;
}

const char kUsage[] =
    "Usage: %s [OPTION]... [STRING]...\n"
    "Play music strings as the PC speaker would, or the built-in tune when no\n"
    "STRING is given. A STRING of - reads music strings from standard input, one\n"
    "per line. The strings are played in order, each going on with the tempo,\n"
    "length, octave and articulation that the one before left. At most %zu\n"
    "strings are taken, each at most %s bytes long.\n"
    "\n"
    "  -o, --output=FILE  write the sound into FILE as WAV (48 kHz, mono, 16-bit)\n"
    "                     instead of playing it, or the notes as a MIDI file when\n"
    "                     FILE ends in .mid or .midi; - is standard output\n"
    "      --format=KIND  the kind of file --output writes: wav or midi\n"
    "      --program=N    the MIDI file's instrument, General MIDI program 1 to %u\n"
    "                     (default %u, Lead 1 (square))\n"
    "      --notes        list the notes on standard output instead of playing\n"
    "      --check        play nothing: list on standard output what the strings\n"
    "                     do not do that they seem to say (symbols skipped,\n"
    "                     commands that change nothing), one line each, as\n"
    "                     string N:COLUMN: MESSAGE\n"
    "  -q, --quiet        show no progress line while playing\n"
    "      --volume=N     loudness from 0 to %u (default %u)\n"
    "  -h, --help         show this help and exit\n"
    "      --version      show the version and exit\n"
    "\n"
    "Exit status: 0 when played to the end, 1 when no sound could be played or\n"
    "written or the music is beyond those limits, 2 for a wrong command line.\n"
    "With --check: 0 when nothing was found, 1 when something was.\n";

// Writes to standard output and ends with 0, or with 1 if it could not be written
// (by SIGPIPE when its reader has gone away), as when the program was started with
// standard output closed.
[[noreturn]] void EndAfterWriting(int written) {
  bool closed = lnx::WasClosed(STDOUT_FILENO);
  if (closed || written < 0 || std::fflush(stdout) != 0 || std::ferror(stdout)) {
    int error = closed ? EBADF : errno;
    lnx::EndIfReaderGone(error);
    lnx::Fail({"cannot write standard output: ", std::strerror(error)});
  }
  EndProgram(0);
}

// "try 'NAME --help'": the command that shows the usage as one quoted word, which a
// shell reads back as that command also when the name itself needs quotes
// ("try '$'\''a\eb'\'' --help'" for a name holding an escape).
const char* HelpHint() {
  const char* name = lnx::ProgramName();
  const char kHelp[] = " --help";
  size_t length = std::strlen(name);
  char* command = static_cast<char*>(Grow(nullptr, length + sizeof kHelp));
  std::memcpy(command, name, length);
  std::memcpy(command + length, kHelp, sizeof kHelp);
  return lnx::Quoted(command, lnx::QuoteStyle::kAlways);
}

// "NAME: BEFORE'OPTION'AFTER; try 'NAME --help'" and exit status 2.
[[noreturn]] void OptionError(const char* before, const char* option, const char* after) {
  lnx::Say({before, lnx::Quoted(option, lnx::QuoteStyle::kAlways), after, "; try ", HelpHint()});
  EndProgram(2);
}

// A whole number of up to three digits from `lowest` to `highest`, or -1.
int WholeNumber(const char* text, unsigned lowest, unsigned highest) {
  size_t digits = std::strspn(text, "0123456789");
  unsigned value = 0;
  for (size_t i = 0; i < digits && i < 4; ++i) value = value * 10 + unsigned(text[i] - '0');
  if (digits == 0 || digits > 3 || text[digits] != '\0' || value < lowest || value > highest) return -1;
  return int(value);
}

// The value of `option` (as "--volume"), a whole number from `lowest` to `highest`;
// anything else ends the program with a usage error that names the range.
u8 NumberOption(const char* option, const char* text, unsigned lowest, unsigned highest) {
  int value = WholeNumber(text, lowest, highest);
  if (value >= 0) return u8(value);
  char before[80];
  std::snprintf(before, sizeof before, "%s takes a whole number from %u to %u, not ", option, lowest, highest);
  OptionError(before, text, "");
}

u8 ParseVolume(const char* text) { return NumberOption("--volume", text, 0, kLoudestVolume); }

u8 ParseProgram(const char* text) { return NumberOption("--program", text, 1, midi::kHighestProgram); }

Format ParseFormat(const char* text) {
  if (std::strcmp(text, "wav") == 0) return Format::kWav;
  if (std::strcmp(text, "midi") == 0) return Format::kMidi;
  OptionError("--format takes wav or midi, not ", text, "");
}

// Whether `path` names a MIDI file: it ends in .mid or .midi, in any case.
bool IsMidiName(const char* path) {
  size_t length = std::strlen(path);
  for (const char* ending : {".mid", ".midi"}) {
    size_t n = std::strlen(ending);
    if (length >= n && strcasecmp(path + length - n, ending) == 0) return true;
  }
  return false;
}

[[noreturn]] void FailTooMany() {
  char message[64];
  std::snprintf(message, sizeof message, "more than %zu music strings", kMostStrings);
  lnx::Fail(message);
}

// "music string N is longer than 65,535 bytes", N counting every string in the order
// of play; `line`, when not 0, is its line on standard input.
[[noreturn]] void FailTooLong(size_t number, size_t line) {
  char counted[32], where[64] = "";
  std::snprintf(counted, sizeof counted, "%zu", number);
  if (line != 0) std::snprintf(where, sizeof where, " (line %zu of standard input)", line);
  char longest[32];
  lnx::Fail({"music string ", counted, " is longer than ", lnx::Thousands(kLongestMusicString, longest), " bytes", where});
}

void AddString(const char* text, size_t length) {
  if (stringCount == kMostStrings) FailTooMany();
  if (length > kLongestMusicString) FailTooLong(stringCount + 1, 0);
  strings[stringCount++] = MusicString{u16(length), text};
  settings.builtInTune = false;
}

// Standard input, read to its end; each line (its LF not counted) is one string.
// The lines are counted and measured as they arrive, so that the reading stops at
// the first one beyond the limits (an input without end, as /dev/zero, is refused
// after 64 KiB). Standard input closed when the program started cannot be read.
void AddStandardInput() {
  if (lnx::WasClosed(STDIN_FILENO)) lnx::Fail({"cannot read standard input: ", std::strerror(EBADF)});
  char* text = nullptr;
  size_t size = 0, room = 0;
  size_t lines = 0;        // lines begun so far
  size_t lineLength = 0;   // bytes of the last of them so far, its LF not counted
  bool lineOpen = false;   // the last line has begun and not yet ended
  for (;;) {
    if (room - size < 65536) {
      room = room == 0 ? 65536 : 2 * room;
      text = static_cast<char*>(Grow(text, room));
    }
    ssize_t n = read(STDIN_FILENO, text + size, room - size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) lnx::Fail({"cannot read standard input: ", std::strerror(errno)});
    if (n == 0) break;
    for (size_t i = size; i < size + size_t(n); ++i) {
      if (!lineOpen) {
        lineOpen = true;
        lineLength = 0;
        if (stringCount + ++lines > kMostStrings) FailTooMany();
      }
      if (text[i] == '\n')
        lineOpen = false;
      else if (++lineLength > kLongestMusicString)
        FailTooLong(stringCount + lines, lines);
    }
    size += size_t(n);
  }
  settings.builtInTune = false;
  size_t start = 0;
  while (start < size) {
    const void* lineEnd = std::memchr(text + start, '\n', size - start);
    size_t end = lineEnd ? size_t(static_cast<const char*>(lineEnd) - text) : size;
    AddString(text + start, end - start);
    start = end + 1;
  }
}

[[noreturn]] void PrintUsage() {
  char longest[32];
  EndAfterWriting(std::printf(kUsage, lnx::ProgramName(), kMostStrings, lnx::Thousands(kLongestMusicString, longest),
                              unsigned(midi::kHighestProgram), unsigned(midi::kDefaultProgram),
                              unsigned(kLoudestVolume), unsigned(kDefaultVolume)));
}

enum { kVolume = 1000, kVersion, kFormat, kProgram, kNotes, kCheck };
const option kOptions[] = {
    {"output", required_argument, nullptr, 'o'}, {"quiet", no_argument, nullptr, 'q'},
    {"volume", required_argument, nullptr, kVolume}, {"format", required_argument, nullptr, kFormat},
    {"program", required_argument, nullptr, kProgram}, {"notes", no_argument, nullptr, kNotes},
    {"check", no_argument, nullptr, kCheck},
    {"help", no_argument, nullptr, 'h'}, {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0}};

// The option that getopt_long gave as `c`; a wrong one ends the program. `word` is
// the command line's word it came from.
void ApplyOption(int c, const char* word, bool* formatGiven) {
  bool longForm = std::strncmp(word, "--", 2) == 0;
  char shortName[3] = {'-', char(optopt), '\0'};
  switch (c) {
    case 'o': settings.output = optarg; break;
    case 'q': settings.quiet = true; break;
    case kVolume: settings.volume = ParseVolume(optarg); break;
    case kFormat:
      settings.format = ParseFormat(optarg);
      *formatGiven = true;
      break;
    case kProgram: settings.program = ParseProgram(optarg); break;
    case kNotes: settings.notes = true; break;
    case kCheck: settings.check = true; break;
    case 'h': PrintUsage();
    case kVersion: EndAfterWriting(std::printf("%s %s\n", lnx::ProgramName(), lnx::kVersion));
    case ':': OptionError("option ", longForm ? word : shortName, " needs a value");
    default: {
      if (!longForm) OptionError("unknown option ", shortName, "");
      if (std::strchr(word, '=') && optopt != 0) OptionError("option ", word, " takes no value");
      OptionError("unknown option ", word, "");
    }
  }
}

// The options that exclude each other, or need another.
void CheckOptionsAgree(bool formatGiven) {
  if (settings.check && (settings.notes || settings.output || formatGiven))
    OptionError("--check only reads the strings and takes no ",
                settings.notes ? "--notes" : settings.output ? "--output" : "--format", "");
  if (settings.notes && (settings.output || formatGiven))
    OptionError("--notes lists the notes on standard output and takes no ", settings.output ? "--output" : "--format", "");
  if (formatGiven && !settings.output) OptionError("option ", "--format", " needs --output, whose kind of file it chooses");
}

// Options and strings in any order, also where POSIXLY_CORRECT asks getopt to stop
// at the first string: the leading '-' of the short options hands every string over
// in its place (as code 1), and "--" still ends the options. The strings are taken
// in when every option has been read, so that a --help behind a "-" ends the
// program before standard input is waited for.
void ReadPlayerCommandLine(int argc, char** argv) {
  bool formatGiven = false;
  opterr = 0;
  const char** given = static_cast<const char**>(Grow(nullptr, sizeof(const char*) * (size_t(argc) + 1)));
  int givenCount = 0;
  for (;;) {
    int index = -1;
    int c = getopt_long(argc, argv, "-:o:qh", kOptions, &index);
    if (c == -1) break;
    if (c == 1) given[givenCount++] = optarg;
    else ApplyOption(c, argv[optind - 1], &formatGiven);
  }
  CheckOptionsAgree(formatGiven);
  for (int i = optind; i < argc; ++i) given[givenCount++] = argv[i];  // behind "--"
  for (int i = 0; i < givenCount; ++i) {
    if (std::strcmp(given[i], "-") == 0)
      AddStandardInput();
    else
      AddString(given[i], std::strlen(given[i]));
  }
}

// No string at all (standard input without a line) is played as an empty string:
// it sounds nothing, but the output is opened and finished all the same, so that
// --output writes a WAV file of no samples.
void PlayAll() {
  if (settings.builtInTune) {
    PlayTune();
  } else if (stringCount == 0) {
    PlayMusic(MusicString{0, ""});
  } else {
    for (size_t i = 0; i < stringCount; ++i) PlayMusic(strings[i]);
  }
}

// The listing of the notes on standard output, from one run with nothing sounding.
[[noreturn]] void ListNotes() {
  StartDryRun();
  StartListing();
  PlayAll();
  EndListing();
  EndDryRun();
  EndProgram(0);
}

// The check: one run with nothing sounding, the strings numbered in the order of
// play (the built-in tune's seven when no string is given). Ends with 1 when anything
// was found.
[[noreturn]] void CheckStrings() {
  StartDryRun();
  StartCheck();
  if (settings.builtInTune) {
    for (int i = 0; i < kTuneSteps; ++i) CheckString(size_t(i) + 1, *TuneOrder[i]);
  } else {
    for (size_t i = 0; i < stringCount; ++i) CheckString(i + 1, strings[i]);
  }
  bool found = EndCheck();
  EndDryRun();
  EndProgram(found ? 1 : 0);
}

// The MIDI file: a first run counts its bytes, for the header, and a second writes
// it, as the WAV file is written, so that it may go down a pipe.
[[noreturn]] void WriteMidiFile() {
  StartDryRun();
  StartMidi(nullptr, settings.program, 0);
  PlayAll();
  uint64_t trackBytes = EndMidi();
  EndDryRun();
  ResetPlayer();
  StartDryRun();
  StartMidi(settings.output, settings.program, trackBytes);
  PlayAll();
  EndMidi();
  EndDryRun();
  EndProgram(0);
}

}  // namespace

void RunPlayer(int argc, char** argv) {
  ReadPlayerCommandLine(argc, argv);
  if (settings.check) CheckStrings();
  if (settings.notes) ListNotes();
  if (settings.output && (settings.format == Format::kMidi || (settings.format == Format::kByName && IsMidiName(settings.output))))
    WriteMidiFile();
  StartDryRun();
  PlayAll();
  ChooseOutput(OutputChoice{settings.output, !settings.quiet, settings.volume,
                            SampleAtUnits(EndDryRun(), kSampleRate)});
  ResetPlayer();
  PlayAll();
  EndProgram(0);
}

}  // namespace audio
