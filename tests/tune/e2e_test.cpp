// SPDX-License-Identifier: MIT
// bravolt heard through a real sound server: a private one (PipeWire where the
// machine's sound is PipeWire's, PulseAudio otherwise; tests/support/pbtest/sound.py)
// with a null sink whose monitor is recorded while bravolt plays; the recording must equal the WAV
// render sample for sample once both are aligned on the first onset. Also what a
// user sees when there is no sound server at all.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process.h"
#include "tests/tune/waves.h"

namespace {

using namespace pbtest;
using namespace tunetest;
using std::chrono::milliseconds;

// The tune's length in seconds: 34,560 time units.
const double kTuneSeconds = 34560.0 * 65536 / (1193182.0 * 54);

// Variables of the user's session that would lead the programs elsewhere.
const std::vector<std::string> kForeignSound = {"PULSE_SERVER",    "PULSE_SINK",       "PULSE_COOKIE",
                                                "PULSE_RUNTIME_PATH", "PULSE_STATE_PATH", "PIPEWIRE_REMOTE",
                                                "PIPEWIRE_RUNTIME_DIR", "SDL_AUDIODRIVER", "DBUS_SESSION_BUS_ADDRESS",
                                                "AUDIODEV",        "ALSA_CARD"};

// The sound environment of a private server living in `dir`.
std::vector<std::string> PrivateSound(const TempDir& dir, const std::vector<std::string>& extra = {}) {
  std::vector<std::string> set = extra;
  std::vector<std::string> defaults = {"HOME=" + dir.path(),
                                  "XDG_RUNTIME_DIR=" + (dir / "run"),
                                  "XDG_CONFIG_HOME=" + (dir / "config"),
                                  "PULSE_RUNTIME_PATH=" + (dir / "run"),
                                  "PULSE_STATE_PATH=" + (dir / "state"),
                                  "PULSE_SERVER=unix:" + (dir / "native")};
  // An entry of `extra` takes the place of the default of the same name.
  for (const std::string& d : defaults) {
    bool replaced = false;
    for (const std::string& e : extra) replaced = replaced || e.substr(0, e.find('=')) == d.substr(0, d.find('='));
    if (!replaced) set.push_back(d);
  }
  return Environment(set, kForeignSound);
}

void MakeDirectories(const TempDir& dir) {
  for (const char* sub : {"run", "state", "config"}) mkdir((dir / sub).c_str(), 0700);
}

// Polls `ready` every 20 ms for up to `seconds`.
template <typename Ready>
bool WaitUntil(Ready ready, double seconds) {
  for (int i = 0; i < int(seconds * 50); ++i) {
    if (ready()) return true;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return false;
}

off_t FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

// The variables of the private server that sound.py wrote to `path` once its sink
// takes streams.
std::vector<std::string> ServerVariables(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// The tests' private sound server (tests/support/pbtest/sound.py: PipeWire where the
// machine's sound is PipeWire's, PulseAudio otherwise) with a null sink "ci", and a
// recorder of its monitor. Both are stopped however the test ends.
class PrivateServer {
 public:
  PrivateServer() { MakeDirectories(dir_); }
  ~PrivateServer() {
    Stop(recorder_, SIGINT);
    if (server_ > 0) kill(server_, SIGCONT);
    Stop(wrapper_, SIGTERM);
  }
  const TempDir& dir() const { return dir_; }
  const std::vector<std::string>& env() const { return env_; }
  // The process that serves the clients (for stopping or killing it under them).
  pid_t server() const { return server_; }

  // Starts the server and waits until its sink takes streams.
  ::testing::AssertionResult Serve() {
    for (const char* tool : {"/usr/bin/pactl", "/usr/bin/parec"})
      if (access(tool, X_OK) != 0) return ::testing::AssertionFailure() << tool << " is missing: scripts/setup installs it";
    // The server asks for the priorities a desktop's sound server runs with; where
    // they are not granted it runs without them. Without them a machine whose every
    // CPU is busy starves the server itself, and it plays gaps of its own.
    wrapper_ = Start({PB_PYTHON, PB_SOUND_SERVER, "serve", dir_ / "server", "--sink", "ci", "--realtime"},
                     Environment({}, kForeignSound), dir_ / "server.out", dir_ / "server.err");
    if (!WaitUntil([&] { return access((dir_ / "server/env").c_str(), R_OK) == 0; }, 20))
      return ::testing::AssertionFailure() << "no server: " << ReadText(dir_ / "server.err")
                                           << ReadText(dir_ / "server/server.log");
    env_ = Environment(ServerVariables(dir_ / "server/env"), kForeignSound);
    server_ = pid_t(std::atoi(ReadText(dir_ / "server/pid").c_str()));
    if (server_ <= 0) return ::testing::AssertionFailure() << "the server's process id is unknown";
    if (RunProgram({"/usr/bin/pactl", "info"}, nullptr, env_) != 0)
      return ::testing::AssertionFailure() << "the server does not answer";
    return ::testing::AssertionSuccess();
  }

  // Records the sink's monitor into rec.wav; returns once samples arrive.
  ::testing::AssertionResult Record() {
    recorder_ = Start({"/usr/bin/parec", "-d", "ci.monitor", "--rate=48000", "--channels=1", "--format=s16le",
                       "--file-format=wav", "--latency-msec=10", dir_ / "rec.wav"},
                      env_);
    bool ready = WaitUntil(
        [&] {
          std::string outputs;
          return RunProgram({"/usr/bin/pactl", "list", "short", "source-outputs"}, &outputs, env_) == 0 &&
                 !outputs.empty();
        },
        10);
    if (!ready || !WaitUntil([&] { return FileSize(dir_ / "rec.wav") > 44 + 4800; }, 10))
      return ::testing::AssertionFailure() << "the recorder does not record";
    return ::testing::AssertionSuccess();
  }

  // Stops the recorder half a second after the end, and returns what it recorded.
  Wav Recording() {
    std::this_thread::sleep_for(milliseconds(500));
    Stop(recorder_, SIGINT);
    recorder_ = 0;
    return ReadWav(dir_ / "rec.wav");
  }

 private:
  TempDir dir_;
  std::vector<std::string> env_;
  pid_t wrapper_ = 0, server_ = 0, recorder_ = 0;
};

// The recording from its first sound on.
std::vector<int16_t> FromOnset(const Wav& recording) {
  size_t onset = 0;
  while (onset < recording.samples.size() && recording.samples[onset] == 0) ++onset;
  return std::vector<int16_t>(recording.samples.begin() + long(onset), recording.samples.end());
}

// The render as `bravolt --output` makes it of `strings` (none: the tune).
std::vector<int16_t> Render(const TempDir& dir, const std::vector<std::string>& strings) {
  std::vector<std::string> argv = {BRAVOLT_PATH, "-o", dir / "ref.wav"};
  argv.insert(argv.end(), strings.begin(), strings.end());
  EXPECT_EQ(RunProgram(argv, nullptr), 0);
  return ReadWav(dir / "ref.wav").samples;
}

// How a recording differs from the render: the samples up to the first
// difference, then a stretch of silence (a pause of the player), then the rest.
struct Comparison {
  size_t same = 0;          // leading samples equal to the render
  size_t gap = 0;           // zeros where the render sounds, at the first difference
  size_t restMismatches = 0; // of the render's remaining samples after the gap
  size_t soundAfter = 0;    // non-zero samples behind the end of the render
  bool complete = false;    // the recording holds the whole render
};

Comparison Compare(const std::vector<int16_t>& recorded, const std::vector<int16_t>& render) {
  Comparison c;
  while (c.same < render.size() && c.same < recorded.size() && recorded[c.same] == render[c.same]) ++c.same;
  while (c.same < render.size() && c.same + c.gap < recorded.size() && recorded[c.same + c.gap] == 0) ++c.gap;
  size_t offset = c.gap, end = render.size() + offset;
  c.complete = recorded.size() >= end;
  if (!c.complete) return c;
  for (size_t i = c.same; i < render.size(); ++i) c.restMismatches += recorded[i + offset] != render[i];
  for (size_t i = end; i < recorded.size(); ++i) c.soundAfter += recorded[i] != 0;
  return c;
}

TEST(EndToEnd, RecordingThroughPulseAudioEqualsTheWavRender) {
  PrivateServer p;
  ASSERT_TRUE(p.Serve());
  ASSERT_TRUE(p.Record());
  const TempDir& dir = p.dir();
  off_t recordedBefore = FileSize(dir / "rec.wav");
  pid_t player = Start({BRAVOLT_PATH}, p.env(), dir / "bravolt.out", dir / "bravolt.err");
  Finished played = Wait(player, 90);
  Wav recording = p.Recording();

  EXPECT_EQ(played.exitCode, 0);
  // Standard error is no terminal: no progress line.
  EXPECT_EQ(ReadText(dir / "bravolt.err"), "");
  EXPECT_EQ(ReadText(dir / "bravolt.out"), "");

  std::vector<int16_t> reference = Render(dir, {});
  ASSERT_EQ(recording.rate, kRate);
  ASSERT_EQ(recording.channels, 1);
  ASSERT_EQ(reference.size(), SampleAt(34560));
  ASSERT_NE(reference[0], 0);  // the tune starts with a note

  std::vector<int16_t> heard = FromOnset(recording);
  ASSERT_FALSE(heard.empty()) << "nothing was heard";
  Comparison c = Compare(heard, reference);
  // The whole tune, its closing rest included, and silence behind it.
  EXPECT_EQ(c.same, reference.size()) << "first difference at sample " << c.same << " of the tune";
  EXPECT_TRUE(c.complete) << "the end of the tune is missing";
  EXPECT_EQ(c.soundAfter, 0u) << "sound after the end of the tune";

  size_t onset = recording.samples.size() - heard.size();
  double firstSound = (double(onset) - double(recordedBefore - 44) / 2) / kRate;
  std::printf("wall %.3f s for a %.3f s tune; CPU %.3f s (%.2f%%); first sound about %.0f ms after launch; "
              "%zu samples recorded from the onset\n",
              played.wallSeconds, kTuneSeconds, played.cpuSeconds, 100 * played.cpuSeconds / kTuneSeconds,
              firstSound * 1000, heard.size());
}

// Standard input, output and error all closed: bravolt needs none of them to play
// (no progress line without standard error), and the sound server's socket, which
// it opens after the start, does not take their numbers: the tune is heard whole.
TEST(EndToEnd, PlaysWithEveryStandardStreamClosed) {
  PrivateServer p;
  ASSERT_TRUE(p.Serve());
  ASSERT_TRUE(p.Record());
  const std::vector<std::string> strings = {"T200 L16 CDEC", "MLGAB"};
  Launch closed;
  closed.env = p.env();
  closed.closed = {0, 1, 2};
  Finished played = Wait(Start({BRAVOLT_PATH, "-q", strings[0], strings[1]}, closed), 30);
  Wav recording = p.Recording();
  EXPECT_EQ(played.exitCode, 0);
  std::vector<int16_t> reference = Render(p.dir(), strings);
  ASSERT_FALSE(reference.empty());
  Comparison c = Compare(FromOnset(recording), reference);
  EXPECT_EQ(c.same, reference.size()) << "first difference at sample " << c.same;
  EXPECT_TRUE(c.complete) << "the end of the strings is missing";
  EXPECT_EQ(c.soundAfter, 0u);
}

// ---- Through SDL ---------------------------------------------------------------------------

// A driver named other than PulseAudio's goes through SDL, which bravolt loads only
// then: SDL's disk driver writes what SDL's audio thread took from bravolt into a
// file, and that is the render sample for sample, then silence. No sound server.
TEST(EndToEnd, ThroughSdlTheDriverGetsTheRenderSampleForSample) {
  TempDir dir;
  const std::vector<std::string> strings = {"T200 L16 CDEC", "MLGAB"};
  std::vector<std::string> env = Environment({"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + (dir / "disk.raw")},
                                             kForeignSound);
  std::vector<std::string> argv = {BRAVOLT_PATH, "-q"};
  argv.insert(argv.end(), strings.begin(), strings.end());
  Finished played = Wait(Start(argv, env, dir / "out", dir / "err"), 30);
  EXPECT_EQ(played.exitCode, 0) << ReadText(dir / "err");
  EXPECT_EQ(ReadText(dir / "err"), "");
  std::string raw = ReadText(dir / "disk.raw");
  std::vector<int16_t> taken(raw.size() / 2);
  std::memcpy(taken.data(), raw.data(), taken.size() * 2);
  Wav asWav;
  asWav.samples = taken;
  std::vector<int16_t> reference = Render(dir, strings);
  ASSERT_FALSE(reference.empty());
  ASSERT_NE(reference[0], 0);
  Comparison c = Compare(FromOnset(asWav), reference);
  EXPECT_EQ(c.same, reference.size()) << "first difference at sample " << c.same;
  EXPECT_TRUE(c.complete) << "the end of the strings is missing";
  EXPECT_EQ(c.soundAfter, 0u);
}

// ---- A device that stops -------------------------------------------------------------------

struct LostServerCase {
  const char* name;
  int signal;  // sent to the server while bravolt plays
};

void PrintTo(const LostServerCase& c, std::ostream* os) { *os << c.name; }

const LostServerCase kLostServerCases[] = {{"ServerStopsAnswering", SIGSTOP}, {"ServerDies", SIGKILL}};

class LostServer : public ::testing::TestWithParam<LostServerCase> {};

// A server that stops taking sound ends the player within seconds, with one line
// on standard error and exit code 1, not a hang.
TEST_P(LostServer, EndsWithAMessageAndExitCodeOne) {
  PrivateServer p;
  ASSERT_TRUE(p.Serve());
  const TempDir& dir = p.dir();
  pid_t player = Start({BRAVOLT_PATH, "T120 L4 CDEFGAB>C CDEFGAB>C"}, p.env(), "", dir / "err");
  std::this_thread::sleep_for(milliseconds(1000));
  kill(p.server(), GetParam().signal);
  Finished ended = Wait(player, 20);
  EXPECT_EQ(ended.exitCode, 1);
  EXPECT_LT(ended.wallSeconds, 8.0);
  std::string err = ReadText(dir / "err");
  EXPECT_TRUE(err.starts_with("bravolt: cannot play sound: ")) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, LostServer, ::testing::ValuesIn(kLostServerCases),
                         [](const auto& test) { return std::string(test.param.name); });

// ---- In a terminal -------------------------------------------------------------------------

// An interactive shell in a tmux session of `columns` x 24 whose server lives in the
// test's directory, with the private sound server's environment.
class Terminal {
 public:
  explicit Terminal(const PrivateServer& p, int columns = 80) : dir_(p.dir()) {
    env_ = p.env();
    for (const std::string& e : {"TMUX_TMPDIR=" + dir_.path(), "HISTFILE=" + (dir_ / "history"), std::string("PS1=$ "),
                                 std::string("TERM=xterm-256color")})
      env_.push_back(e);
    env_ = Environment(env_, {"TMUX", "PROMPT_COMMAND"});
    std::ofstream(dir_ / "bashrc") << "PS1='$ '\nunset PROMPT_COMMAND\n";
    ok_ = Tmux({"new-session", "-d", "-s", "t", "-x", std::to_string(columns), "-y", "24",
                "bash --noprofile --rcfile " + (dir_ / "bashrc") + " -i"}) == 0;
  }
  ~Terminal() { Tmux({"kill-server"}); }
  bool ok() const { return ok_; }

  void Type(const std::string& text) { Tmux({"send-keys", "-t", "t", "-l", text}); }
  void Key(const std::string& key) { Tmux({"send-keys", "-t", "t", key}); }
  // The screen's lines, a line that the terminal wrapped joined again.
  std::string Screen() {
    std::string screen;
    Tmux({"capture-pane", "-p", "-J", "-t", "t"}, &screen);
    return screen;
  }
  // Polls the screen every 50 ms until `text` shows, for up to `seconds`.
  bool WaitFor(const std::string& text, double seconds) {
    return WaitUntil([&] { return Screen().find(text) != std::string::npos; }, seconds);
  }

 private:
  int Tmux(std::vector<std::string> args, std::string* out = nullptr) {
    args.insert(args.begin(), {"/usr/bin/tmux", "-S", dir_ / "tmux.sock", "-f", "/dev/null"});
    return RunProgram(args, out, env_);
  }
  const TempDir& dir_;
  std::vector<std::string> env_;
  bool ok_ = false;
};

// A line of the screen that looks like the progress line: "M:SS / M:SS".
bool ShowsProgress(const std::string& screen, const std::string& total) {
  std::istringstream lines(screen);
  std::string line;
  while (std::getline(lines, line)) {
    size_t at = line.find(" / " + total);
    if (at != std::string::npos && at >= 4 && line[at - 3] == ':') return true;
  }
  return false;
}

// The exit status that "printf "status %s\n" $?" printed, or -1.
int ExitStatusShown(const std::string& screen) {
  for (size_t at = screen.find("status "); at != std::string::npos; at = screen.find("status ", at + 1))
    if (at + 7 < screen.size() && std::isdigit(static_cast<unsigned char>(screen[at + 7])))
      return std::atoi(screen.c_str() + at + 7);
  return -1;
}

struct ProgressCase {
  const char* name;
  const char* command;
  const char* total;  // the progress line's total
  bool shown;
};

void PrintTo(const ProgressCase& c, std::ostream* os) { *os << c.name; }

const ProgressCase kProgressCases[] = {
    // Eight quarter notes at tempo 120: 4,096 units, 4.17 s.
    {"ShownAndErased", "bravolt 'T120 L4 CDEFGAB>C'; printf \"status %s\\\\n\" $?", "0:04", true},
    {"QuietShowsNone", "bravolt -q 'T120 L4 CDEF'; printf \"status %s\\\\n\" $?", "0:02", false},
    // Standard error a terminal, but not the program's own: a file.
    {"NoneIntoAFile", "bravolt 'T120 L4 CDEF' 2>err.txt; printf \"status %s\\\\n\" $?", "0:02", false},
};

class Progress : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(Progress, LineWhileItPlays) {
  // tmux gives the shell a pseudo-terminal.
  if (std::string missing = PseudoTerminalsMissing(); !missing.empty()) GTEST_SKIP() << missing;
  PrivateServer p;
  ASSERT_TRUE(p.Serve());
  Terminal t(p);
  ASSERT_TRUE(t.ok());
  t.Type("cd " + p.dir().path() + " && PATH=" + std::string(BRAVOLT_DIR) + ":$PATH && clear && echo ready\n");
  ASSERT_TRUE(t.WaitFor("ready", 5)) << t.Screen();
  t.Type(std::string(GetParam().command) + "\n");
  bool seen = false, ended = false;
  for (int i = 0; i < 200 && !ended; ++i) {
    std::string screen = t.Screen();
    seen = seen || ShowsProgress(screen, GetParam().total);
    ended = ExitStatusShown(screen) >= 0;
    std::this_thread::sleep_for(milliseconds(50));
  }
  std::string screen = t.Screen();
  ASSERT_TRUE(ended) << screen;
  EXPECT_EQ(ExitStatusShown(screen), 0) << screen;
  EXPECT_EQ(seen, GetParam().shown) << screen;
  EXPECT_FALSE(ShowsProgress(screen, GetParam().total)) << "left on the screen:\n" << screen;
  EXPECT_EQ(ReadText(p.dir() / "err.txt"), "");
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, Progress, ::testing::ValuesIn(kProgressCases),
                         [](const auto& test) { return std::string(test.param.name); });

// A line of the screen that holds the time played alone ("0:01"), as the progress
// line does on a terminal too narrow for the whole of it.
bool ShowsTimePlayedAlone(const std::string& screen) {
  std::istringstream lines(screen);
  std::string line;
  while (std::getline(lines, line)) {
    line.erase(line.find_last_not_of(' ') + 1);
    if (line.size() == 4 && line[1] == ':' && std::isdigit(static_cast<unsigned char>(line[0])) &&
        std::isdigit(static_cast<unsigned char>(line[2])) && std::isdigit(static_cast<unsigned char>(line[3])))
      return true;
  }
  return false;
}

struct SignalCase {
  const char* name;
  int signal;
  int columns;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

const SignalCase kSignalCases[] = {
    {"User1", SIGUSR1, 80},
    {"Terminate", SIGTERM, 80},
    // "0:01 / 0:04" does not fit into nine columns (the tenth stays free): the time
    // played shows alone, on its own line, and is taken away as well.
    {"User1OnTenColumns", SIGUSR1, 10},
};

class SignalInTerminal : public ::testing::TestWithParam<SignalCase> {};

// A signal that ends bravolt while it plays takes its progress line away first;
// the shell sees the program ended by that signal.
TEST_P(SignalInTerminal, ProgressLineErased) {
  const SignalCase& c = GetParam();
  // tmux gives the shell a pseudo-terminal.
  if (std::string missing = PseudoTerminalsMissing(); !missing.empty()) GTEST_SKIP() << missing;
  PrivateServer p;
  ASSERT_TRUE(p.Serve());
  Terminal t(p, c.columns);
  ASSERT_TRUE(t.ok());
  t.Type("cd " + p.dir().path() + " && PATH=" + std::string(BRAVOLT_DIR) + ":$PATH && clear && echo ready\n");
  ASSERT_TRUE(t.WaitFor("ready", 5)) << t.Screen();
  // The process id of bravolt, in the foreground: sh writes its own and becomes it.
  t.Type("sh -c 'echo $$ >pid; exec bravolt \"$0\"' 'T120 L4 CDEFGAB>C'; printf \"status %s\\\\n\" $?\n");
  bool wide = c.columns >= 12;
  ASSERT_TRUE(WaitUntil([&] { return wide ? ShowsProgress(t.Screen(), "0:04") : ShowsTimePlayedAlone(t.Screen()); }, 10))
      << t.Screen();
  pid_t pid = pid_t(std::atoi(ReadText(p.dir() / "pid").c_str()));
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, c.signal), 0);
  ASSERT_TRUE(WaitUntil([&] { return ExitStatusShown(t.Screen()) >= 0; }, 10)) << t.Screen();
  std::string screen = t.Screen();
  EXPECT_EQ(ExitStatusShown(screen), 128 + c.signal) << screen;
  EXPECT_FALSE(ShowsProgress(screen, "0:04")) << "left on the screen:\n" << screen;
  EXPECT_FALSE(ShowsTimePlayedAlone(screen)) << "left on the screen:\n" << screen;
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, SignalInTerminal, ::testing::ValuesIn(kSignalCases),
                         [](const auto& test) { return std::string(test.param.name); });

// Ctrl-Z for five seconds, then fg: the rest plays on where it stopped, the exit
// code is 0, and the recording is the render with five seconds of silence in it.
TEST(EndToEnd, StoppedByCtrlZAndContinuedPlaysOn) {
  // tmux gives the shell a pseudo-terminal.
  if (std::string missing = PseudoTerminalsMissing(); !missing.empty()) GTEST_SKIP() << missing;
  PrivateServer p;
  ASSERT_TRUE(p.Serve());
  ASSERT_TRUE(p.Record());
  Terminal t(p);
  ASSERT_TRUE(t.ok());
  const std::string tune = "T120 L8 CDEFGAB>C<BAGFEDC";  // fifteen eighths, 3.9 s
  t.Type("cd " + p.dir().path() + " && PATH=" + std::string(BRAVOLT_DIR) + ":$PATH && clear && echo ready\n");
  ASSERT_TRUE(t.WaitFor("ready", 5)) << t.Screen();
  t.Type("bravolt '" + tune + "'\n");
  ASSERT_TRUE(WaitUntil([&] { return ShowsProgress(t.Screen(), "0:03"); }, 10)) << t.Screen();
  std::this_thread::sleep_for(milliseconds(800));
  t.Key("C-z");
  ASSERT_TRUE(t.WaitFor("Stopped", 5)) << t.Screen();
  // The line was taken away before the stop: nothing of it above the shell's "Stopped".
  EXPECT_FALSE(ShowsProgress(t.Screen(), "0:03")) << "left on the screen:\n" << t.Screen();
  std::this_thread::sleep_for(milliseconds(5000));
  t.Type("fg; printf \"status %s\\\\n\" $?\n");
  // fg draws it again, and it goes on to the end.
  EXPECT_TRUE(WaitUntil([&] { return ShowsProgress(t.Screen(), "0:03"); }, 3)) << t.Screen();
  ASSERT_TRUE(WaitUntil([&] { return ExitStatusShown(t.Screen()) >= 0; }, 20)) << t.Screen();
  EXPECT_EQ(ExitStatusShown(t.Screen()), 0) << t.Screen();
  Wav recording = p.Recording();

  std::vector<int16_t> reference = Render(p.dir(), {tune});
  Comparison c = Compare(FromOnset(recording), reference);
  EXPECT_GT(c.same, size_t(kRate / 2)) << "the pause came before the tune was heard";
  EXPECT_LT(c.same, reference.size()) << "no pause was heard";
  EXPECT_GE(c.gap, size_t(4.5 * kRate));
  EXPECT_LE(c.gap, size_t(7 * kRate));
  EXPECT_TRUE(c.complete) << "the end of the tune is missing";
  EXPECT_EQ(c.restMismatches, 0u);
  EXPECT_EQ(c.soundAfter, 0u);
  std::printf("paused after %.3f s of the tune for %.3f s\n", double(c.same) / kRate, double(c.gap) / kRate);
}

// ---- No sound server --------------------------------------------------------------------

struct NoDeviceCase {
  const char* name;
  std::vector<std::string> extra;
  std::string err;         // the message; "DIR" stands for the test's directory
  bool needsNoSoundCard;   // SDL's own choice of driver would find a real card
};

// Failures name the case rather than dump its bytes.
void PrintTo(const NoDeviceCase& c, std::ostream* os) { *os << c.name; }

std::string Repeat(const std::string& text, size_t times) {
  std::string repeated;
  for (size_t i = 0; i < times; ++i) repeated += text;
  return repeated;
}

// Names of 800 bytes and more, of two-byte characters: messages longer than any line
// buffer are written whole, no character split.
const std::string kLongName = Repeat("\xC3\xA9", 400);  // e-acute

const NoDeviceCase kNoDeviceCases[] = {
    {"ServerNamedByPulseServer", {}, "bravolt: cannot reach the sound server at 'unix:DIR/native': No such file or directory\n", true},
    {"ServerNamedWithControlBytes", {"PULSE_SERVER=unix:/tmp/\x1b]0;T\a/native", "SDL_AUDIODRIVER=pulseaudio"},
     "bravolt: cannot reach the sound server at $'unix:/tmp/\\e]0;T\\a/native': No such file or directory\n", false},
    {"SessionsDefaultSocket", {"-PULSE_SERVER", "SDL_AUDIODRIVER=pulseaudio"},
     "bravolt: cannot reach the sound server at 'DIR/run/native': No such file or directory\n", false},
    {"ServerRefusesTcp", {"PULSE_SERVER=tcp:127.0.0.1:1", "SDL_AUDIODRIVER=pulseaudio"},
     "bravolt: cannot reach the sound server at 'tcp:127.0.0.1:1': Connection refused\n", false},
    {"UnknownDriver", {"SDL_AUDIODRIVER=nosuchdriver"},
     "bravolt: cannot play sound: the sound system could not be started ('Audio target '\\''nosuchdriver'\\'' not available')\n",
     false},
    {"LongServerAddressShownWhole", {"PULSE_SERVER=unix:/tmp/" + kLongName + "/native", "SDL_AUDIODRIVER=pulseaudio"},
     "bravolt: cannot reach the sound server at 'unix:/tmp/" + kLongName + "/native': File name too long\n", false},
    {"LongRuntimePathShownWhole", {"-PULSE_SERVER", "PULSE_RUNTIME_PATH=/tmp/" + kLongName, "SDL_AUDIODRIVER=pulseaudio"},
     "bravolt: cannot reach the sound server at '/tmp/" + kLongName + "/native': File name too long\n", false},
    {"LongReasonOfTheSoundLibraryShownWhole", {"SDL_AUDIODRIVER=" + kLongName},
     "bravolt: cannot play sound: the sound system could not be started ('Audio target '\\''" + kLongName +
         "'\\'' not available')\n",
     false},
};

class NoSoundServer : public ::testing::TestWithParam<NoDeviceCase> {};

TEST_P(NoSoundServer, OneLineOnStandardErrorAndExitCodeOne) {
  if (GetParam().needsNoSoundCard && access("/dev/snd", F_OK) == 0) GTEST_SKIP() << "this machine has a sound card";
  TempDir dir;
  MakeDirectories(dir);
  // "NAME=value" is set, "-NAME" removed.
  std::vector<std::string> set, drop, env;
  for (const std::string& e : GetParam().extra) (e[0] == '-' ? drop : set).push_back(e[0] == '-' ? e.substr(1) : e);
  for (const std::string& e : PrivateSound(dir, set)) {
    bool dropped = false;
    for (const std::string& d : drop) dropped = dropped || e.starts_with(d + "=");
    if (!dropped) env.push_back(e);
  }
  Finished ended = Wait(Start({BRAVOLT_PATH, "C"}, env, dir / "out", dir / "err"), 30);
  std::string expected = GetParam().err;
  for (size_t at; (at = expected.find("DIR")) != std::string::npos;) expected.replace(at, 3, dir.path());
  EXPECT_EQ(ended.exitCode, 1);
  EXPECT_EQ(ReadText(dir / "out"), "");
  EXPECT_EQ(ReadText(dir / "err"), expected);
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, NoSoundServer, ::testing::ValuesIn(kNoDeviceCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
