// SPDX-License-Identifier: MIT
// The audio device (sinks.h): the choice between its two ways to the sound
// (device.h), and what both share: the watch over a device that stops, the
// messages, the end step. The sound libraries print diagnostics of their own on
// standard error while a device is opened; those are kept away from the user, who
// sees one line of ours if there is no device: that the sound server named by the
// environment cannot be reached, when that is why (server_reach.cpp). While it
// plays, the progress line shows the time played (progress_line.cpp).
//
// PulseAudio's library is taken when SDL_AUDIODRIVER is unset or names PulseAudio
// (pulseaudio, or SDL's older name pulse); the first covers PipeWire too, whose
// PulseAudio service every PipeWire desktop runs. Any other driver named goes to
// SDL, as does a start with none named on which no PulseAudio server answers: SDL
// then tries the drivers it has (PipeWire's own protocol, ALSA) in its own order.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "platform/linux/audio/device.h"
#include "platform/linux/audio/sinks.h"
#include "platform/linux/process/end.h"
#include "platform/linux/process/messages.h"
#include "platform/linux/process/quote.h"

namespace audio {
namespace {

// The way the open device takes: PulseAudio's library or SDL.
enum class Way { kNone, kPulse, kSdl };

// The open device.
struct DeviceState {
  Way way = Way::kNone;
  bool lost = false;  // the device stopped taking samples; nothing more is waited for
};
DeviceState device;

}  // namespace

// ---- What both ways share ----------------------------------------------------------------

uint64_t NowMilliseconds() {
  timespec now = {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000;
}

namespace {

// A device whose position does not move for this long while the program runs is
// dead. Time in which the program did not run (stopped by Ctrl-Z or SIGSTOP, the
// machine suspended) is not counted: one step of a wait counts at most this much.
constexpr u32 kStallMilliseconds = 3000;
constexpr u32 kLongestCountedStepMilliseconds = 250;

}  // namespace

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

void FailWithReason(const char* what, const char* reason) {
  lnx::Fail({"cannot play sound: ", what, " (", lnx::Quoted(reason, lnx::QuoteStyle::kAlways), ")"});
}

StallWatch::StallWatch(uint64_t position) : seen_(position), last_(NowMilliseconds()), still_(0) {}

void StallWatch::Check(uint64_t position) {
  uint64_t now = NowMilliseconds();
  uint64_t step = now - last_;
  last_ = now;
  if (position != seen_) {
    seen_ = position;
    still_ = 0;
    return;
  }
  still_ += step < kLongestCountedStepMilliseconds ? step : kLongestCountedStepMilliseconds;
  if (still_ > kStallMilliseconds) DeviceLost();
}

void DeviceLost() {
  device.lost = true;
  lnx::Fail("cannot play sound: the audio device stopped playing");
}

bool WasLost() { return device.lost; }

// ---- The device ----------------------------------------------------------------------

namespace {

// The end step: plays out what the device holds and closes it. A lost device is left
// as it is.
void Drain() {
  Way way = device.way;
  device.way = Way::kNone;
  if (way == Way::kNone) return;
  if (device.lost) {
    EraseProgress();
    return;
  }
  if (way == Way::kPulse)
    DrainPulse();
  else
    DrainSdl();
  EraseProgress();
}

}  // namespace

void OpenDevice(bool showProgress, uint64_t totalSamples) {
  const char* driver = Environment("SDL_AUDIODRIVER");
  bool pulseNamed = driver && (std::strcmp(driver, "pulseaudio") == 0 || std::strcmp(driver, "pulse") == 0);
  if (!driver || pulseNamed) {
    const char* reason = nullptr;
    int saved = SilenceStandardError();
    bool opened = OpenPulse(&reason);
    RestoreStandardError(saved);
    if (opened) {
      device.way = Way::kPulse;
    } else if (pulseNamed) {
      FailIfServerUnreachable();
      FailWithReason("no audio device", reason);
    }
  }
  if (device.way == Way::kNone) {
    OpenSdl();
    device.way = Way::kSdl;
  }
  lnx::AtEnd(Drain);
  StartProgress(showProgress, totalSamples);
}

void WriteDevice(const i16* samples, size_t count) {
  if (device.way == Way::kPulse)
    WritePulse(samples, count);
  else
    WriteSdl(samples, count);
}

}  // namespace audio
