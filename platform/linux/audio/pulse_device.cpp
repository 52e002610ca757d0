// SPDX-License-Identifier: MIT
// The audio device through PulseAudio's own client library (device.h): one
// playback stream on a PulseAudio server or on PipeWire's PulseAudio service, run
// by a main loop of the library's in the program's own thread. The program renders
// its samples and hands them straight to the stream as long as the stream's buffer
// on the server has room; when it is full, the program sleeps in the main loop
// until the server asks for more. There is no thread of ours and no buffer between
// the program and the server's: the server's buffer is the one queue, and each of
// its requests wakes the program once.
//
// Why this way and not SDL's: a start through SDL loads SDL and the two dozen
// libraries behind it (X11, Wayland, DRM) and opens a second connection to list
// the server's devices before the stream's own, about 4 ms that PulseAudio's
// player paplay does not spend; this way asks the server what paplay asks and
// nothing more (bench/README.md has the figures).
#include <pulse/pulseaudio.h>
#include <sys/resource.h>

#include <cstring>

#include "platform/linux/audio/device.h"
#include "platform/linux/audio/sinks.h"

namespace audio {
namespace {

// ---- Sizes ---------------------------------------------------------------------------

// The stream's buffer on the server, 180 ms from rendering to hearing (the server
// splits it between the sink's own latency and the stream's queue). The program is
// the one thread that feeds it, so what it holds is what carries the sound over a
// moment in which the machine keeps the program from running: with 100 ms, 15 busy
// processes on 15 processors made gaps of 10 to 30 ms. It is what PULSE_LATENCY_MSEC
// sets when the user has set it (the library puts that in its place; an empty value
// it ignores).
constexpr u32 kServerMilliseconds = 180;
// The server asks for samples once this much of its buffer is free (its default,
// 20 ms, would wake the program 50 times a second; this wakes it 25 times, each
// wake-up a poll, the server's request and one write), so the queue never holds
// less than the buffer less this and the sink's share.
constexpr u32 kRequestMilliseconds = 40;
static_assert(kRequestMilliseconds * 3 < kServerMilliseconds, "the queue holds more than it is asked for");
// The program runs at the priority that SDL gives its audio thread, where it may
// (root, or a user with a nice limit that allows it; others keep theirs): it
// renders and writes in well under a millisecond, 25 times a second, and must not
// wait behind busy processes for longer than the queue lasts.
constexpr int kNice = -20;

constexpr u32 kBytesPerMillisecond = kSampleRate / 1000 * sizeof(i16);

// The main loop, the connection and the stream. `written` counts every sample
// handed to the stream since the start.
struct PulseState {
  pa_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  pa_stream* stream = nullptr;
  uint64_t written = 0;
  bool drained = false;  // the server has played what the stream held
};
PulseState pulse;

// Waits up to `milliseconds` (-1: for as long as it takes) for the server, and
// handles what came: replies, requests for samples, a closed connection.
void Iterate(int milliseconds) {
  if (pa_mainloop_prepare(pulse.loop, milliseconds < 0 ? -1 : milliseconds * 1000) < 0) return;
  if (pa_mainloop_poll(pulse.loop) < 0) return;
  pa_mainloop_dispatch(pulse.loop);
}

bool ContextFailed() { return !PA_CONTEXT_IS_GOOD(pa_context_get_state(pulse.context)); }
bool StreamFailed() { return ContextFailed() || !PA_STREAM_IS_GOOD(pa_stream_get_state(pulse.stream)); }

// Gives back what was made of a stream that could not be opened; the library's
// reason first.
const char* Abandon() {
  const char* reason = pa_strerror(pa_context_errno(pulse.context));
  if (pulse.stream) pa_stream_unref(pulse.stream);
  pa_context_disconnect(pulse.context);
  pa_context_unref(pulse.context);
  pa_mainloop_free(pulse.loop);
  pulse = PulseState();
  return reason;
}

void Drained(pa_stream*, int, void*) { pulse.drained = true; }

// The stream's delay on the server, from the last timing update: what it holds
// and the sink's own latency. 0 if the server does not say.
pa_usec_t Delay() {
  pa_usec_t delay = 0;
  int negative = 0;
  if (pa_stream_get_latency(pulse.stream, &delay, &negative) != 0 || negative) return 0;
  return delay;
}

void TimingUpdated(pa_stream*, int, void* done) { *static_cast<bool*>(done) = true; }

// The connection to the server that the environment and client.conf name, as for
// every client of the library, made and waited for.
bool Connect(const char** reason) {
  pulse.loop = pa_mainloop_new();
  if (pulse.loop == nullptr) {
    *reason = "out of memory";
    return false;
  }
  pulse.context = pa_context_new(pa_mainloop_get_api(pulse.loop), "bravolt");
  if (pulse.context == nullptr) {
    pa_mainloop_free(pulse.loop);
    pulse = PulseState();
    *reason = "out of memory";
    return false;
  }
  if (pa_context_connect(pulse.context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) {
    *reason = Abandon();
    return false;
  }
  while (pa_context_get_state(pulse.context) != PA_CONTEXT_READY) {
    if (ContextFailed()) {
      *reason = Abandon();
      return false;
    }
    Iterate(-1);
  }
  return true;
}

// The playback stream on the server's default sink, made and waited for.
bool ConnectStream(const char** reason) {
  const pa_sample_spec format = {PA_SAMPLE_S16NE, kSampleRate, 1};
  pulse.stream = pa_stream_new(pulse.context, "tune", &format, nullptr);
  if (pulse.stream == nullptr) {
    *reason = Abandon();
    return false;
  }
  pa_buffer_attr buffer = {};
  buffer.maxlength = uint32_t(-1);
  buffer.tlength = kServerMilliseconds * kBytesPerMillisecond;
  buffer.prebuf = uint32_t(-1);  // the server's choice: it plays once the buffer is nearly full
  buffer.minreq = kRequestMilliseconds * kBytesPerMillisecond;
  buffer.fragsize = uint32_t(-1);
  // The length is the whole time from the program to the loudspeaker: the server
  // takes the sink's latency out of the stream's queue.
  if (pa_stream_connect_playback(pulse.stream, nullptr, &buffer, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0) {
    *reason = Abandon();
    return false;
  }
  while (pa_stream_get_state(pulse.stream) != PA_STREAM_READY) {
    if (StreamFailed()) {
      *reason = Abandon();
      return false;
    }
    Iterate(-1);
  }
  return true;
}

}  // namespace

bool OpenPulse(const char** reason) {
  setpriority(PRIO_PROCESS, 0, kNice);
  return Connect(reason) && ConnectStream(reason);
}

// The samples go straight into the stream, as many as its buffer has room for; the
// library sends them when the main loop runs next, which is when the buffer is full
// (the first buffer goes in one piece, microseconds after the start). The wait for
// room sleeps in the main loop, waking at least every kCheckMilliseconds for the
// progress line; a server that asks for nothing for seconds is dead.
void WritePulse(const i16* samples, size_t count) {
  while (count > 0) {
    size_t room = pa_stream_writable_size(pulse.stream);
    if (room == size_t(-1)) DeviceLost();
    room /= sizeof(i16);
    if (room == 0) {
      StallWatch watch(pulse.written);
      while (pa_stream_writable_size(pulse.stream) < sizeof(i16)) {
        Iterate(kCheckMilliseconds);
        if (StreamFailed()) DeviceLost();
        DrawProgress(false, pulse.written);
        watch.Check(pulse.written);
      }
      continue;
    }
    size_t n = room < count ? room : count;
    if (pa_stream_write(pulse.stream, samples, n * sizeof(i16), nullptr, 0, PA_SEEK_RELATIVE) < 0) DeviceLost();
    pulse.written += n;
    samples += n;
    count -= n;
  }
}

// The end step: the server plays out the stream's buffer (a drain, which also
// starts a stream that never filled its buffer, for music shorter than it) and
// says so; then the program waits as long as the sink's own latency, which still
// holds the last samples when the server says the stream has played (closing the
// stream earlier would take them back from the sink), and closes. A server that
// stops answering meanwhile is lost as in the play.
void DrainPulse() {
  DrawProgress(true, pulse.written);
  pa_operation* drain = pa_stream_drain(pulse.stream, Drained, nullptr);
  if (drain == nullptr) DeviceLost();
  // The wait counts as stalled once the buffer's length has passed too.
  uint64_t deadline = NowMilliseconds() + kServerMilliseconds;
  StallWatch watch(0);
  while (!pulse.drained) {
    Iterate(kCheckMilliseconds);
    if (StreamFailed()) DeviceLost();
    if (NowMilliseconds() > deadline) watch.Check(0);
  }
  pa_operation_unref(drain);
  bool updated = false;
  pa_operation* timing = pa_stream_update_timing_info(pulse.stream, TimingUpdated, &updated);
  if (timing != nullptr) {
    StallWatch answer(0);
    while (!updated) {
      Iterate(kCheckMilliseconds);
      if (StreamFailed()) DeviceLost();
      answer.Check(0);
    }
    pa_operation_unref(timing);
    uint64_t until = NowMilliseconds() + (Delay() + 999) / 1000;
    for (uint64_t now = NowMilliseconds(); now < until; now = NowMilliseconds()) Iterate(int(until - now));
  }
  pa_stream_disconnect(pulse.stream);
  pa_stream_unref(pulse.stream);
  pa_context_disconnect(pulse.context);
  pa_context_unref(pulse.context);
  pa_mainloop_free(pulse.loop);
  pulse = PulseState();
}

}  // namespace audio
