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
#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support.h"

namespace {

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
  std::vector<std::string> set = {"HOME=" + dir.path(),
                                  "XDG_RUNTIME_DIR=" + (dir / "run"),
                                  "XDG_CONFIG_HOME=" + (dir / "config"),
                                  "PULSE_RUNTIME_PATH=" + (dir / "run"),
                                  "PULSE_STATE_PATH=" + (dir / "state"),
                                  "PULSE_SERVER=unix:" + (dir / "native")};
  set.insert(set.end(), extra.begin(), extra.end());
  return Environment(set, kForeignSound);
}

void MakeDirectories(const TempDir& dir) {
  for (const char* sub : {"run", "state", "config"}) mkdir((dir / sub).c_str(), 0700);
}

// Stops the server and the recorder however the test ends.
struct Processes {
  pid_t server = 0, recorder = 0;
  ~Processes() {
    Stop(recorder, SIGINT);
    Stop(server, SIGTERM);
  }
};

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

TEST(EndToEnd, RecordingThroughPulseAudioEqualsTheWavRender) {
  TempDir dir;
  MakeDirectories(dir);
  for (const char* tool : {"/usr/bin/pactl", "/usr/bin/parec"})
    ASSERT_EQ(access(tool, X_OK), 0) << tool << " is missing: scripts/setup installs it";
  Processes p;
  // The server asks for the priorities a desktop's sound server runs with; where
  // they are not granted it runs without them. Without them a machine whose every
  // CPU is busy starves the server itself, and it plays gaps of its own.
  p.server = Start({PB_PYTHON, PB_SOUND_SERVER, "serve", dir / "server", "--sink", "ci", "--realtime"},
                   Environment({}, kForeignSound), dir / "server.out", dir / "server.err");
  ASSERT_TRUE(WaitUntil([&] { return access((dir / "server/env").c_str(), R_OK) == 0; }, 20))
      << ReadText(dir / "server.err") << ReadText(dir / "server/server.log");
  std::vector<std::string> env = Environment(ServerVariables(dir / "server/env"), kForeignSound);
  ASSERT_EQ(RunProgram({"/usr/bin/pactl", "info"}, nullptr, env), 0);

  p.recorder = Start({"/usr/bin/parec", "-d", "ci.monitor", "--rate=48000", "--channels=1", "--format=s16le",
                      "--file-format=wav", "--latency-msec=10", dir / "rec.wav"},
                     env);
  ASSERT_TRUE(WaitUntil(
      [&] {
        std::string outputs;
        return RunProgram({"/usr/bin/pactl", "list", "short", "source-outputs"}, &outputs, env) == 0 && !outputs.empty();
      },
      10));
  ASSERT_TRUE(WaitUntil([&] { return FileSize(dir / "rec.wav") > 44 + 4800; }, 10));

  off_t recordedBefore = FileSize(dir / "rec.wav");
  pid_t player = Start({BRAVOLT_PATH}, env, dir / "bravolt.out", dir / "bravolt.err");
  Finished played = Wait(player, 90);
  std::this_thread::sleep_for(milliseconds(500));
  Stop(p.recorder, SIGINT);
  p.recorder = 0;

  EXPECT_EQ(played.exitCode, 0);
  EXPECT_EQ(ReadText(dir / "bravolt.err"), "");
  EXPECT_EQ(ReadText(dir / "bravolt.out"), "");

  ASSERT_EQ(RunProgram({BRAVOLT_WAV_PATH, dir / "ref.wav"}, nullptr), 0);
  Wav reference = ReadWav(dir / "ref.wav");
  Wav recording = ReadWav(dir / "rec.wav");
  ASSERT_EQ(recording.rate, kRate);
  ASSERT_EQ(recording.channels, 1);
  ASSERT_EQ(reference.samples.size(), SampleAt(34560));
  ASSERT_NE(reference.samples[0], 0);  // the tune starts with a note

  size_t onset = 0;
  while (onset < recording.samples.size() && recording.samples[onset] == 0) ++onset;
  ASSERT_LT(onset, recording.samples.size()) << "nothing was heard";
  // The whole tune, its closing rest included, and silence behind it.
  ASSERT_GE(recording.samples.size(), onset + reference.samples.size()) << "the end of the tune is missing";
  size_t mismatches = 0, first = 0;
  for (size_t i = 0; i < reference.samples.size(); ++i) {
    if (recording.samples[onset + i] != reference.samples[i] && mismatches++ == 0) first = i;
  }
  EXPECT_EQ(mismatches, 0u) << "first at sample " << first << " of the tune: recorded "
                            << recording.samples[onset + first] << ", rendered " << reference.samples[first];
  size_t after = 0;
  for (size_t i = onset + reference.samples.size(); i < recording.samples.size(); ++i) after += recording.samples[i] != 0;
  EXPECT_EQ(after, 0u) << "sound after the end of the tune";

  double firstSound = (double(onset) - double(recordedBefore - 44) / 2) / kRate;
  std::printf("wall %.3f s for a %.3f s tune; CPU %.3f s (%.2f%%); first sound about %.0f ms after launch; "
              "%zu samples recorded from the onset\n",
              played.wallSeconds, kTuneSeconds, played.cpuSeconds, 100 * played.cpuSeconds / kTuneSeconds,
              firstSound * 1000, recording.samples.size() - onset);
}

// ---- No sound server --------------------------------------------------------------------

struct NoDeviceCase {
  const char* name;
  std::vector<std::string> extra;
  bool needsNoSoundCard;   // SDL's own choice of driver would find a real card
};

// Failures name the case rather than dump its bytes.
void PrintTo(const NoDeviceCase& c, std::ostream* os) { *os << c.name; }

const NoDeviceCase kNoDeviceCases[] = {
    {"DriverOfSdlsChoice", {}, true},
    {"PulseAudioWithoutServer", {"SDL_AUDIODRIVER=pulseaudio"}, false},
    {"UnknownDriver", {"SDL_AUDIODRIVER=nosuchdriver"}, false},
};

class NoSoundServer : public ::testing::TestWithParam<NoDeviceCase> {};

TEST_P(NoSoundServer, OneLineOnStandardErrorAndExitCodeOne) {
  if (GetParam().needsNoSoundCard && access("/dev/snd", F_OK) == 0) GTEST_SKIP() << "this machine has a sound card";
  TempDir dir;
  MakeDirectories(dir);
  Finished ended = Wait(Start({BRAVOLT_PATH}, PrivateSound(dir, GetParam().extra), dir / "out", dir / "err"), 30);
  std::string err = ReadText(dir / "err");
  EXPECT_EQ(ended.exitCode, 1);
  EXPECT_EQ(ReadText(dir / "out"), "");
  EXPECT_TRUE(err.starts_with("bravolt: cannot play sound: ")) << err;
  EXPECT_TRUE(err.ends_with("\n")) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
}

INSTANTIATE_TEST_SUITE_P(EndToEnd, NoSoundServer, ::testing::ValuesIn(kNoDeviceCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
