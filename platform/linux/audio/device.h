// SPDX-License-Identifier: MIT
// The audio device of sinks.h has two ways to the sound, and this is what they
// share. The first, and the quicker to start (it loads less and asks the server
// less: see bench/README.md), is PulseAudio's own client library, which talks to a
// PulseAudio server or to PipeWire's PulseAudio service: pulse_device.cpp. The
// other is SDL 2, for every other driver that SDL_AUDIODRIVER may name (ALSA,
// PipeWire's own protocol, the dummy driver) and for a machine where no PulseAudio
// server answers: sdl_device.cpp, which loads SDL only when it is taken, so that a
// start through PulseAudio does not pay for loading SDL and the many libraries
// behind it. device_output.cpp chooses, and keeps the watch over a device that
// stops and the messages; progress_line.cpp keeps the progress line, and
// server_reach.cpp finds out why a server cannot be reached.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/types.h"

namespace audio {

// ---- Shared by both ways (device_output.cpp) ----------------------------------------

// The waits for the device wake up at least this often, to redraw the progress line
// and to look at the device, also when the device takes nothing.
constexpr u32 kCheckMilliseconds = 100;

// Milliseconds of the monotonic clock.
uint64_t NowMilliseconds();

// The progress line (progress_line.cpp). StartProgress shows it from now on, the
// piece being `totalSamples` long, when `showProgress` and standard error is a
// terminal, and takes over the signals that must take it away. DrawProgress redraws
// it with `played` samples of the piece, at most a few times a second unless `now`
// is set; nothing where there is no line.
void StartProgress(bool showProgress, uint64_t totalSamples);
void DrawProgress(bool now, uint64_t played);
void EraseProgress();

// The value of the environment variable `name`, or null when it is unset or empty.
const char* Environment(const char* name);

// Watches the position of a device while the program waits on it: a position that
// has not moved for three seconds of the program's running time is a dead device
// (time in which the program did not run, stopped by Ctrl-Z or SIGSTOP or the
// machine suspended, is not counted: one step counts at most a quarter second).
class StallWatch {
 public:
  explicit StallWatch(uint64_t position);
  // Takes the position now; ends the program as DeviceLost does once it has stalled.
  void Check(uint64_t position);

 private:
  uint64_t seen_;
  uint64_t last_;   // NowMilliseconds at the last check
  uint64_t still_;  // milliseconds the program ran with the position not moving
};

// Ends the program: "cannot play sound: the audio device stopped playing". The end
// step leaves the device as it is (closing it could wait for a server that does not
// answer).
[[noreturn]] void DeviceLost();
bool WasLost();

// Standard error pointed at /dev/null while a sound library opens a device (the
// libraries print diagnostics of their own there), and back.
int SilenceStandardError();
void RestoreStandardError(int saved);

// When no device could be opened because the sound server that the environment
// names does not answer, ends the program saying so; otherwise returns
// (server_reach.cpp).
void FailIfServerUnreachable();

// Ends the program with "cannot play sound: <what> ('<reason>')" on one line.
[[noreturn]] void FailWithReason(const char* what, const char* reason);

// ---- PulseAudio's client library (pulse_device.cpp) ----------------------------------

// Connects to the server that the environment names (PULSE_SERVER, the session's
// socket, client.conf) and opens a playback stream on its default sink (or
// PULSE_SINK's). Returns false, with the library's reason, when that fails; nothing
// is left open then.
bool OpenPulse(const char** reason);
// Hands the samples to the stream, sleeping while its buffer is full.
void WritePulse(const i16* samples, size_t count);
// Plays out what the stream holds and closes it.
void DrainPulse();

// ---- SDL 2, loaded when taken (sdl_device.cpp) ----------------------------------------

// Loads SDL and opens its device; ends the program with the reason when that fails.
void OpenSdl();
void WriteSdl(const i16* samples, size_t count);
void DrainSdl();

}  // namespace audio
