// The audio device through SDL2, fed by SDL's queue: samples are queued as the
// waits render them, the queue is kept short (so the program sleeps rather than
// renders ahead), and at the end the queue is played out before the device closes,
// so the last note is heard whole. SDL and the sound libraries below it print
// diagnostics of their own on standard error while a device is opened; those are
// kept away from the user, who sees one line of ours if there is no device.
#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/linux/audio/output.h"
#include "platform/linux/process.h"

namespace {

// ---- Sizes ---------------------------------------------------------------------------

constexpr int kSampleRate = 48000;
constexpr u32 kBytesPerMillisecond = kSampleRate / 1000 * sizeof(i16);
// SDL's own buffer, about 43 ms: SDL takes this much from the queue at a time, and
// every wake-up of its thread costs CPU, so it is not made smaller.
constexpr u16 kDeviceSamples = 2048;
constexpr u32 kDeviceBytes = kDeviceSamples * sizeof(i16);
// Playback starts once the start mark is queued: at its start the device takes
// several buffers at once to fill the sound server's own buffer. From then on the
// queue is topped up to the high mark, and the program sleeps until the device has
// played it down to the low mark, waking a few dozen times a second. The low mark
// stays well above one device buffer, so the device never finds the queue short
// (it would play silence in the middle of a note).
constexpr u32 kQueueStartBytes = 150 * kBytesPerMillisecond;
constexpr u32 kQueueHighBytes = 100 * kBytesPerMillisecond;
constexpr u32 kQueueLowBytes = 60 * kBytesPerMillisecond;
constexpr u32 kShortestSleepMilliseconds = 5;
constexpr u32 kLongestSleepMilliseconds = 20;
constexpr u32 kStallMilliseconds = 3000;  // a queue that does not move this long is dead
constexpr u32 kTailMilliseconds = 2 * 1000 * kDeviceSamples / kSampleRate + 20;
static_assert(kQueueLowBytes > kDeviceBytes + 10 * kBytesPerMillisecond);
static_assert(kQueueHighBytes > kQueueLowBytes + kDeviceBytes / 4);
static_assert(kQueueStartBytes > kQueueLowBytes + 2 * kDeviceBytes);

// The open device and what the queue did last.
struct DeviceState {
  SDL_AudioDeviceID id = 0;
  bool playing = false;     // unpaused: the queue is filled before playback starts
  bool lost = false;        // the device stopped taking samples; nothing more is waited for
};
DeviceState device;

// ---- Standard error while SDL talks to the sound system ----------------------------

// Points standard error at /dev/null and returns a copy of the real one.
int SilenceStandardError() {
  std::fflush(stderr);
  int saved = dup(STDERR_FILENO);
  int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    dup2(null, STDERR_FILENO);
    close(null);
  }
  return saved;
}

void RestoreStandardError(int saved) {
  if (saved < 0) return;
  dup2(saved, STDERR_FILENO);
  close(saved);
}

void DiscardLog(void*, int, SDL_LogPriority, const char*) {}

// Ends the program with "cannot play sound: <what> (<SDL's reason>)" on one line.
[[noreturn]] void FailWithReason(const char* what) {
  char message[256];
  std::snprintf(message, sizeof message, "cannot play sound: %s (%s)", what, SDL_GetError());
  for (char* c = message; *c; ++c)
    if (*c == '\n' || *c == '\r') *c = ' ';
  lnx::Fail(message);
}

// ---- The queue ---------------------------------------------------------------------------

void StartPlaying() {
  if (device.playing) return;
  device.playing = true;
  SDL_PauseAudioDevice(device.id, 0);
}

// Sleeps until at most `level` bytes are queued. A device that has stopped, or a
// queue that has not moved for seconds during this wait, ends the program: waiting
// on would hang it.
void WaitForQueueBelow(Uint32 level) {
  Uint32 seen = SDL_GetQueuedAudioSize(device.id);
  Uint64 lastMove = SDL_GetTicks64();
  for (;;) {
    Uint32 queued = SDL_GetQueuedAudioSize(device.id);
    if (queued <= level) return;
    Uint64 now = SDL_GetTicks64();
    if (queued != seen) {
      seen = queued;
      lastMove = now;
    }
    if (SDL_GetAudioDeviceStatus(device.id) == SDL_AUDIO_STOPPED || now - lastMove > kStallMilliseconds) {
      device.lost = true;
      lnx::Fail("cannot play sound: the audio device stopped playing");
    }
    // The device takes whole buffers, so the queue falls in steps: never sleep so
    // short that the loop turns into polling, nor so long that a device catching
    // up after a delay of its own could empty the queue meanwhile.
    Uint32 milliseconds = (queued - level) / kBytesPerMillisecond;
    if (milliseconds < kShortestSleepMilliseconds) milliseconds = kShortestSleepMilliseconds;
    if (milliseconds > kLongestSleepMilliseconds) milliseconds = kLongestSleepMilliseconds;
    SDL_Delay(milliseconds);
  }
}

// The end step: plays out what is queued, lets the device's own buffer empty, and
// closes the device.
void Drain() {
  if (device.id == 0) return;
  if (!device.lost) {
    StartPlaying();
    WaitForQueueBelow(0);
    SDL_Delay(kTailMilliseconds);
  }
  int saved = SilenceStandardError();
  SDL_CloseAudioDevice(device.id);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  SDL_Quit();
  RestoreStandardError(saved);
  device.id = 0;
}

}  // namespace

namespace audio {

u32 OpenOutput() {
  SDL_LogSetOutputFunction(DiscardLog, nullptr);
  // The program polls no events: Ctrl-C must keep its ordinary effect.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "bravolt");
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, "tune");

  int saved = SilenceStandardError();
  bool ready = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  SDL_AudioSpec want = {};
  want.freq = kSampleRate;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = kDeviceSamples;
  want.callback = nullptr;  // samples arrive through SDL_QueueAudio
  SDL_AudioSpec have = {};
  // No changes allowed: SDL converts to whatever the device wants, so the samples
  // queued are exactly the rendered ones at 48 kHz.
  if (ready) device.id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  RestoreStandardError(saved);

  if (!ready) FailWithReason("the sound system could not be started");
  if (device.id == 0) FailWithReason("no audio device");
  lnx::AtEnd(Drain);
  return kSampleRate;
}

void WriteOutput(const i16* samples, size_t count) {
  Uint32 bytes = Uint32(count * sizeof(i16));
  Uint32 full = device.playing ? kQueueHighBytes : kQueueStartBytes;
  if (SDL_GetQueuedAudioSize(device.id) + bytes > full) {
    // The queue is full: playback starts (the first time), and the program sleeps
    // until the device has played it down to the low mark.
    StartPlaying();
    WaitForQueueBelow(kQueueLowBytes);
  }
  if (SDL_QueueAudio(device.id, samples, bytes) != 0) {
    device.lost = true;
    FailWithReason("the audio device refused samples");
  }
}

}  // namespace audio
