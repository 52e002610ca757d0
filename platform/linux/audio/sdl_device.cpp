// SPDX-License-Identifier: MIT
// The audio device through SDL 2 (device.h), for the drivers that SDL_AUDIODRIVER
// names other than PulseAudio (ALSA, PipeWire's own protocol, the dummy driver)
// and for a machine where no PulseAudio server answers. SDL is loaded when this
// way is taken, not at the program's start: it brings two dozen libraries of its
// own (X11, Wayland, DRM), which a start through PulseAudio does not need.
//
// The samples go from the program into a ring of our own, and SDL's audio thread
// takes them from there in its callback, so that the program sleeps until the
// device has taken enough to make room (no polling), and a device that asks for
// more than is ready waits for it instead of playing silence in the middle of a
// note. At the end the ring is played out and the device's own buffers are given
// time to empty before it closes, so the last note is heard whole.
#include <SDL.h>
#include <dlfcn.h>
#include <pthread.h>
#include <time.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/audio/device.h"
#include "platform/linux/audio/sinks.h"
#include "platform/linux/process/messages.h"

namespace audio {
namespace {

// ---- Sizes ---------------------------------------------------------------------------

// The samples rendered wait in three places before they are heard: a ring of our
// own, SDL's buffer, and the driver's buffer. What costs CPU while the tune plays
// is the wake-ups of the threads and the system calls of each, so the sizes are
// chosen for few of both.
//
// SDL's buffer, 2,048 samples (42.7 ms): SDL's audio thread takes this much from
// the ring at a time and hands it to the driver in one write.
constexpr u16 kDeviceSamples = 2048;
// The ring holds one SDL buffer. The program fills it and sleeps until the audio
// thread has taken it all, and so wakes once for every buffer that SDL takes (23
// times a second) and never to find nothing to do. Should the program be kept from
// running longer than the driver's buffer lasts, the audio thread waits for it.
constexpr u32 kRingSamples = kDeviceSamples;
// Once the audio thread has taken the last sample, SDL's buffer and the driver's
// hold up to this much still (the driver's taken as long as a PulseAudio server's
// of 100 ms); the device is closed once it has played.
constexpr u32 kTailMilliseconds = 1000 * kDeviceSamples / kSampleRate + 100 + 20;

// ---- SDL, loaded at run time -----------------------------------------------------------

// The library by its name in every Linux distribution's package (the ABI of SDL 2).
constexpr char kLibrary[] = "libSDL2-2.0.so.0";

// The functions of SDL that the device uses, found in the library once it is loaded.
struct Functions {
  decltype(&SDL_GetError) GetError;
  decltype(&SDL_SetHint) SetHint;
  decltype(&SDL_LogSetOutputFunction) LogSetOutputFunction;
  decltype(&SDL_InitSubSystem) InitSubSystem;
  decltype(&SDL_OpenAudioDevice) OpenAudioDevice;
  decltype(&SDL_PauseAudioDevice) PauseAudioDevice;
  decltype(&SDL_GetAudioDeviceStatus) GetAudioDeviceStatus;
  decltype(&SDL_CloseAudioDevice) CloseAudioDevice;
  decltype(&SDL_QuitSubSystem) QuitSubSystem;
  decltype(&SDL_Quit) Quit;
};
Functions sdl;

template <typename Function>
bool Find(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

// Loads SDL; nullptr, or the loader's reason why not.
const char* LoadSdl() {
  void* library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return dlerror();
  bool found = Find(library, "SDL_GetError", sdl.GetError) && Find(library, "SDL_SetHint", sdl.SetHint) &&
               Find(library, "SDL_LogSetOutputFunction", sdl.LogSetOutputFunction) &&
               Find(library, "SDL_InitSubSystem", sdl.InitSubSystem) &&
               Find(library, "SDL_OpenAudioDevice", sdl.OpenAudioDevice) &&
               Find(library, "SDL_PauseAudioDevice", sdl.PauseAudioDevice) &&
               Find(library, "SDL_GetAudioDeviceStatus", sdl.GetAudioDeviceStatus) &&
               Find(library, "SDL_CloseAudioDevice", sdl.CloseAudioDevice) &&
               Find(library, "SDL_QuitSubSystem", sdl.QuitSubSystem) && Find(library, "SDL_Quit", sdl.Quit);
  return found ? nullptr : dlerror();
}

void DiscardLog(void*, int, SDL_LogPriority, const char*) {}

// ---- The ring ---------------------------------------------------------------------------

// The samples between the program and SDL's audio thread. `written` and `taken`
// count every sample since the start; what lies between them is in `samples`, at
// their counts modulo its size. The audio thread waits on `arrived` when it finds
// too little, the program on `left` until `taken` reaches `wanted`.
struct Ring {
  pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t arrived = PTHREAD_COND_INITIALIZER;
  pthread_cond_t left;  // on the monotonic clock, set up at the open
  i16 samples[kRingSamples] = {};
  uint64_t written = 0;
  uint64_t taken = 0;
  uint64_t wanted = 0;
  bool finished = false;  // nothing more comes: what is missing is silence
};
Ring ring;

// The open device.
SDL_AudioDeviceID device = 0;

// SDL's audio thread asks for `bytes` of samples: they come from the ring, and
// while it holds too few the thread waits for the program to render more, which
// takes it microseconds (the driver's buffer plays on meanwhile). Only behind the
// last sample is what is missing silence. The program is woken once the ring is
// down to what it waits for.
void SDLCALL TakeSamples(void*, Uint8* stream, int bytes) {
  i16* out = reinterpret_cast<i16*>(stream);
  size_t count = size_t(bytes) / sizeof(i16);
  pthread_mutex_lock(&ring.lock);
  while (count > 0) {
    size_t held = size_t(ring.written - ring.taken);
    if (held == 0) {
      if (ring.finished) {
        std::memset(out, 0, count * sizeof(i16));
        break;
      }
      pthread_cond_signal(&ring.left);
      pthread_cond_wait(&ring.arrived, &ring.lock);
      continue;
    }
    size_t at = size_t(ring.taken % kRingSamples);
    size_t n = held < count ? held : count;
    if (n > kRingSamples - at) n = kRingSamples - at;
    std::memcpy(out, ring.samples + at, n * sizeof(i16));
    ring.taken += n;
    out += n;
    count -= n;
  }
  if (ring.taken >= ring.wanted) pthread_cond_signal(&ring.left);
  pthread_mutex_unlock(&ring.lock);
}

// Waits on `left` for at most `milliseconds`, with the ring's lock held.
void WaitForLeft(u32 milliseconds) {
  timespec until = {};
  clock_gettime(CLOCK_MONOTONIC, &until);
  until.tv_sec += milliseconds / 1000;
  until.tv_nsec += long(milliseconds % 1000) * 1000000;
  if (until.tv_nsec >= 1000000000) {
    until.tv_sec += 1;
    until.tv_nsec -= 1000000000;
  }
  pthread_cond_timedwait(&ring.left, &ring.lock, &until);
}

// Sleeps until the device has taken the ring's samples up to `goal` (counted from
// the start). A device that has stopped, or a ring that has not moved for seconds
// during this wait, ends the program: waiting on would hang it.
void WaitUntilTaken(uint64_t goal) {
  pthread_mutex_lock(&ring.lock);
  ring.wanted = goal;
  uint64_t seen = ring.taken;
  pthread_mutex_unlock(&ring.lock);
  StallWatch watch(seen);
  for (;;) {
    pthread_mutex_lock(&ring.lock);
    if (ring.taken < goal) WaitForLeft(kCheckMilliseconds);
    uint64_t taken = ring.taken;
    pthread_mutex_unlock(&ring.lock);
    DrawProgress(false, taken);
    // A device that has gone (the server died) still has its callback called, and
    // so keeps taking samples: it is told by its status.
    if (sdl.GetAudioDeviceStatus(device) == SDL_AUDIO_STOPPED) DeviceLost();
    if (taken >= goal) return;
    watch.Check(taken);
  }
}

// Ends the program with "cannot play sound: <what> ('<SDL's reason>')".
[[noreturn]] void FailWithSdlReason(const char* what) { FailWithReason(what, sdl.GetError()); }

}  // namespace

void OpenSdl() {
  pthread_condattr_t monotonic;
  pthread_condattr_init(&monotonic);
  pthread_condattr_setclock(&monotonic, CLOCK_MONOTONIC);
  if (pthread_cond_init(&ring.left, &monotonic) != 0) lnx::Fail("out of memory");
  pthread_condattr_destroy(&monotonic);

  int saved = SilenceStandardError();
  const char* missing = LoadSdl();
  bool ready = false;
  if (missing == nullptr) {
    sdl.LogSetOutputFunction(DiscardLog, nullptr);
    // The program polls no events: Ctrl-C must keep its ordinary effect.
    sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    sdl.SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "bravolt");
    sdl.SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, "tune");
    ready = sdl.InitSubSystem(SDL_INIT_AUDIO) == 0;
  }
  SDL_AudioSpec want = {};
  want.freq = int(kSampleRate);
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = kDeviceSamples;
  want.callback = TakeSamples;
  SDL_AudioSpec have = {};
  // No changes allowed: SDL converts to whatever the device wants, so the samples
  // taken are exactly the rendered ones at 48 kHz.
  if (ready) device = sdl.OpenAudioDevice(nullptr, 0, &want, &have, 0);
  // The device opens paused, and a paused device's thread hands the driver a
  // buffer of silence, which would be heard before the first note. So it is
  // unpaused at once, before its thread has come that far; from then on the
  // thread waits in TakeSamples for the first samples.
  if (device != 0) sdl.PauseAudioDevice(device, 0);
  RestoreStandardError(saved);

  if (!ready || device == 0) FailIfServerUnreachable();
  if (missing != nullptr) FailWithReason("the sound system could not be started", missing);
  if (!ready) FailWithSdlReason("the sound system could not be started");
  if (device == 0) FailWithSdlReason("no audio device");
}

void WriteSdl(const i16* samples, size_t count) {
  while (count > 0) {
    pthread_mutex_lock(&ring.lock);
    uint64_t written = ring.written;
    size_t room = size_t(kRingSamples - (written - ring.taken));
    pthread_mutex_unlock(&ring.lock);
    if (room == 0) {
      // The ring is full: the program sleeps until the device has taken all of it.
      WaitUntilTaken(written);
      continue;
    }
    size_t n = room < count ? room : count;
    size_t at = size_t(written % kRingSamples);
    if (n > kRingSamples - at) n = kRingSamples - at;
    // The audio thread reads only what lies between `taken` and `written`: the
    // samples go in first, and `written` moves under the lock.
    std::memcpy(ring.samples + at, samples, n * sizeof(i16));
    pthread_mutex_lock(&ring.lock);
    ring.written += n;
    pthread_cond_signal(&ring.arrived);
    pthread_mutex_unlock(&ring.lock);
    samples += n;
    count -= n;
  }
}

// The end step: plays out what the ring holds, lets SDL's buffer and the driver's
// empty, and closes the device.
void DrainSdl() {
  pthread_mutex_lock(&ring.lock);
  ring.finished = true;
  uint64_t written = ring.written;
  pthread_cond_signal(&ring.arrived);
  pthread_mutex_unlock(&ring.lock);
  WaitUntilTaken(written);
  DrawProgress(true, written);
  timespec tail = {kTailMilliseconds / 1000, long(kTailMilliseconds % 1000) * 1000000};
  while (nanosleep(&tail, &tail) != 0 && errno == EINTR) {
  }
  EraseProgress();
  int saved = SilenceStandardError();
  sdl.CloseAudioDevice(device);
  sdl.QuitSubSystem(SDL_INIT_AUDIO);
  sdl.Quit();
  RestoreStandardError(saved);
  device = 0;
}

}  // namespace audio
