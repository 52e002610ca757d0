// SPDX-License-Identifier: MIT
// The audio device through SDL2. The samples go from the program into a ring of
// our own, and SDL's audio thread takes them from there in its callback, so that
// the program sleeps until the device has taken enough to make room (no polling),
// and a device that asks for more than is ready waits for it instead of playing
// silence in the middle of a note. At the end the ring is played out and the
// device's own buffers are given time to empty before it closes, so the last note
// is heard whole. SDL and the sound libraries below it print diagnostics of their
// own on standard error while a device is opened; those are kept away from the
// user, who sees one line of ours if there is no device: that the sound server
// named by the environment cannot be reached, when that is why. While it plays, a
// progress line on standard error (a terminal) shows the time played; it is taken
// away at the end, by every signal that ends the program and before a stop by
// Ctrl-Z, and drawn again when the program goes on.
#include <SDL.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "platform/linux/audio/ending_signals.h"
#include "platform/linux/audio/sinks.h"
#include "platform/linux/process.h"
#include "platform/linux/quote.h"

namespace {

// ---- Sizes ---------------------------------------------------------------------------

constexpr int kSampleRate = int(audio::kSampleRate);
// The samples rendered wait in three places before they are heard: a ring of our
// own, SDL's buffer, and the sound server's buffer for the stream. What costs CPU
// while the tune plays is the wake-ups of the threads and the system calls of
// each (on a virtual machine about 0.1 ms a wake-up), so the sizes are chosen for
// few of both, within the time from rendering to hearing that the sizes before
// these gave (a queue of up to 100 ms, SDL's buffer of 42.7 ms and a server
// buffer of 42.7 ms: 185.3 ms): now at most 42.7 + 42.7 + 100 = 185.3 ms.
//
// SDL's buffer, 2,048 samples (42.7 ms): SDL's audio thread takes this much from
// the ring at a time and hands it to the server in one write as the server asks
// for more. Half as much took 10 % more CPU time: twice the writes, each a few
// system calls in the sound library and a wake-up of the server.
constexpr u16 kDeviceSamples = 2048;
// The server's buffer, 100 ms. SDL asks PulseAudio for a buffer as long as its
// own, and PulseAudio asks for more in pieces of a quarter of that, but of at most
// 20 ms: with SDL's 42.7 ms it woke SDL's thread 94 times a second, with 100 ms
// it is at most 50 (33 where the server plays in pieces of its own choosing, 50
// where another stream makes it play in short ones).
// PulseAudio's client library, which also talks to PipeWire's PulseAudio service,
// takes the length from PULSE_LATENCY_MSEC; a value the user set there stays
// theirs (an empty one does not count). Other drivers take SDL's buffer alone.
constexpr u32 kServerMilliseconds = 100;
// The ring holds one SDL buffer. The program fills it and sleeps until the audio
// thread has taken it all, and so wakes once for every buffer that SDL takes (23
// times a second) and never to find nothing to do; the next buffer is ready long
// before SDL asks for it, as the server asks at most every 20 ms. Should the
// program be kept from running longer than that, the audio thread waits for it
// while the server's buffer plays on.
constexpr u32 kRingSamples = kDeviceSamples;
// Once the audio thread has taken the last sample, SDL's buffer and the server's
// hold up to this much still; the device is closed once it has played.
constexpr u32 kTailMilliseconds = 1000 * kDeviceSamples / kSampleRate + kServerMilliseconds + 20;
// A ring that does not move for this long while the program runs is dead. Time in
// which the program did not run (stopped by Ctrl-Z or SIGSTOP, the machine
// suspended) is not counted: a step of the wait loop counts at most this much.
constexpr u32 kStallMilliseconds = 3000;
constexpr u32 kLongestCountedStepMilliseconds = 250;
// The waits for the ring wake up at least this often, to redraw the progress line
// and to look at the device, also when the device takes nothing.
constexpr u32 kCheckMilliseconds = 100;

// The samples between the program and SDL's audio thread. `written` and `taken`
// count every sample since the start; what lies between them is in `samples`, at
// their counts modulo its size. The audio thread waits on `arrived` when it finds
// too little, the program on `left` until `taken` reaches `wanted`.
struct Ring {
  SDL_mutex* lock = nullptr;
  SDL_cond* arrived = nullptr;
  SDL_cond* left = nullptr;
  i16 samples[kRingSamples] = {};
  uint64_t written = 0;
  uint64_t taken = 0;
  uint64_t wanted = 0;
  bool finished = false;  // nothing more comes: what is missing is silence
};
Ring ring;

// The open device.
struct DeviceState {
  SDL_AudioDeviceID id = 0;
  bool lost = false;  // the device stopped taking samples; nothing more is waited for
};
DeviceState device;

// ---- The progress line ---------------------------------------------------------------

constexpr u32 kProgressMilliseconds = 250;

struct ProgressState {
  bool enabled = false;
  uint64_t totalSamples = 0;
  Uint64 lastDrawn = 0;
  volatile size_t width = 0;  // characters of the line on the terminal now; 0: none
  volatile std::sig_atomic_t continued = 0;  // continued after Ctrl-Z: draw now
};
ProgressState progress;

// The most characters the line may have on standard error's terminal: one less than
// its columns, so that the line never reaches the last column, where a terminal may
// wrap it onto a line of its own. A terminal of unknown width takes 63.
// Async-signal-safe.
size_t ProgressRoom() {
  winsize size = {};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 63;
  return size.ws_col < 64 ? size_t(size.ws_col) - 1 : 63;
}

// Whether standard error is a terminal on which this program is in the
// foreground: a job in the background does not write over the shell's line.
bool OnForegroundTerminal() { return isatty(STDERR_FILENO) && tcgetpgrp(STDERR_FILENO) == getpgrp(); }

// "M:SS", or "H:MM:SS" from an hour on.
int FormatTime(char* out, size_t capacity, uint64_t samples) {
  uint64_t seconds = samples / audio::kSampleRate;
  if (seconds >= 3600)
    return std::snprintf(out, capacity, "%llu:%02u:%02u", static_cast<unsigned long long>(seconds / 3600),
                         unsigned(seconds / 60 % 60), unsigned(seconds % 60));
  return std::snprintf(out, capacity, "%u:%02u", unsigned(seconds / 60), unsigned(seconds % 60));
}

// Blanks the line and `more` columns behind it, up to where the terminal now ends
// (async-signal-safe: the signal handlers call it too).
void BlankProgress(size_t more) {
  if (progress.width == 0) return;
  char blanks[64 + 2];
  size_t room = ProgressRoom();
  size_t n = progress.width + more < room ? progress.width + more : room;
  blanks[0] = '\r';
  std::memset(blanks + 1, ' ', n);
  blanks[n + 1] = '\r';
  lnx::WriteAll(STDERR_FILENO, blanks, n + 2);
  progress.width = 0;
}

void EraseProgress() { BlankProgress(0); }

uint64_t Taken();

// Redraws the line with what the device has played (taken from the ring), at most
// a few times a second unless `now` is set.
void DrawProgress(bool now) {
  if (!progress.enabled) return;
  if (progress.continued) {
    progress.continued = 0;
    now = true;
  }
  Uint64 ticks = SDL_GetTicks64();
  if (!now && ticks - progress.lastDrawn < kProgressMilliseconds) return;
  progress.lastDrawn = ticks;
  if (!OnForegroundTerminal()) return;
  uint64_t played = Taken();
  if (played > progress.totalSamples) played = progress.totalSamples;
  // "0:12 / 0:35"; on a terminal too narrow for that, the time played alone; on one
  // too narrow for that too, nothing.
  char line[1 + 64];
  size_t room = ProgressRoom();
  line[0] = '\r';
  size_t width = size_t(FormatTime(line + 1, sizeof line - 1, played));
  size_t whole = width;
  whole += size_t(std::snprintf(line + 1 + whole, sizeof line - 1 - whole, " / "));
  whole += size_t(FormatTime(line + 1 + whole, sizeof line - 1 - whole, progress.totalSamples));
  if (whole <= room) width = whole;
  if (width > room) {
    EraseProgress();
    return;
  }
  // A line that became shorter is padded so nothing of the old one is left.
  size_t n = 1 + width;
  for (size_t old = progress.width < room ? progress.width : room; n < 1 + old;) line[n++] = ' ';
  // A signal during the write erases what either line may have put there.
  if (width > progress.width) progress.width = width;
  lnx::WriteAll(STDERR_FILENO, line, n);
  progress.width = width;
}

// Ctrl-Z (SIGTSTP) takes the line away before the program stops, so that the
// shell's "Stopped" does not come behind it: the blanks go as far as the two
// columns more where the terminal echoed the key as "^Z". The stop itself is the
// signal's default action, raised again from the handler; the handler goes on when
// the program is continued (fg, SIGCONT), puts itself back in place for the next
// Ctrl-Z, and has the line drawn again at the next wake-up of the wait loop, at most
// kCheckMilliseconds later. Where the kernel does not stop the program (a process
// group that no shell watches), the handler simply returns. SIGSTOP cannot be
// caught: its line stays, and is drawn on as the time goes on. Async-signal-safe.
constexpr size_t kEchoedControlZ = 2;

void StopBySignal(int signal) {
  int saved = errno;
  BlankProgress(kEchoedControlZ);
  struct sigaction fallen = {}, mine = {};
  fallen.sa_handler = SIG_DFL;
  sigemptyset(&fallen.sa_mask);
  sigaction(signal, &fallen, &mine);
  // Raised while the handler blocks it, the signal waits until it is unblocked, and
  // a second Ctrl-Z in between is the same stop.
  raise(signal);
  sigset_t only, before;
  sigemptyset(&only);
  sigaddset(&only, signal);
  pthread_sigmask(SIG_UNBLOCK, &only, &before);  // the program stops here
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  sigaction(signal, &mine, nullptr);
  progress.continued = 1;
  errno = saved;
}

// The progress line's signals: every signal whose default action ends the program
// takes the line away first (ending_signals.h), Ctrl-Z as above. A signal the
// program was started with ignored stays ignored.
void HandleProgressSignals() {
  audio::OnEndingSignals(EraseProgress);
  struct sigaction old = {};
  if (sigaction(SIGTSTP, nullptr, &old) != 0 || old.sa_handler != SIG_DFL || (old.sa_flags & SA_SIGINFO)) return;
  struct sigaction action = {};
  action.sa_handler = StopBySignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTSTP, &action, nullptr);
}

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

// Ends the program with "cannot play sound: <what> ('<SDL's reason>')" on one line.
[[noreturn]] void FailWithReason(const char* what) {
  lnx::Fail({"cannot play sound: ", what, " (", lnx::Quoted(SDL_GetError(), lnx::QuoteStyle::kAlways), ")"});
}

// ---- Why there is no device: the sound server ----------------------------------------

// Tries to connect to a Unix socket; 0 or the errno of the failure.
int ConnectUnix(const char* path) {
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  if (std::strlen(path) >= sizeof address.sun_path) return ENAMETOOLONG;
  std::strcpy(address.sun_path, path);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  int error = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? 0 : errno;
  close(fd);
  return error;
}

// Tries to connect to a TCP host and port, for at most two seconds; 0, an errno,
// or -1 for a name that does not resolve.
int ConnectTcp(const char* host, const char* port) {
  addrinfo hints = {};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, port, &hints, &found) != 0) return -1;
  int error = ECONNREFUSED;
  for (addrinfo* a = found; a && error != 0; a = a->ai_next) {
    int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) {
      error = errno;
      continue;
    }
    error = connect(fd, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
    if (error == EINPROGRESS) {
      pollfd p = {fd, POLLOUT, 0};
      socklen_t size = sizeof error;
      if (poll(&p, 1, 2000) != 1 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = ETIMEDOUT;
    }
    close(fd);
  }
  freeaddrinfo(found);
  return error;
}

// Whether a PulseAudio server address ("unix:/path", "/path", "tcp:host:port",
// "host", a list of them: the first is tried) can be reached; 0, an errno, or -1.
int ReachPulseServer(const char* server) {
  char first[256];
  size_t n = std::strcspn(server, " \t");
  if (n >= sizeof first) return ENAMETOOLONG;
  std::memcpy(first, server, n);
  first[n] = '\0';
  char* address = first;
  if (*address == '{') {  // {machine id} in front of the address
    char* close = std::strchr(address, '}');
    address = close ? close + 1 : address;
  }
  if (std::strncmp(address, "unix:", 5) == 0) return ConnectUnix(address + 5);
  if (*address == '/') return ConnectUnix(address);
  for (const char* scheme : {"tcp4:", "tcp6:", "tcp:"}) {
    if (std::strncmp(address, scheme, std::strlen(scheme)) == 0) {
      address += std::strlen(scheme);
      break;
    }
  }
  const char* port = "4713";
  if (*address == '[') {  // [IPv6 address]:port
    char* close = std::strchr(address, ']');
    if (!close) return -1;
    *close = '\0';
    ++address;
    if (close[1] == ':') port = close + 2;
  } else if (char* colon = std::strrchr(address, ':')) {
    *colon = '\0';
    port = colon + 1;
  }
  return ConnectTcp(address, port);
}

const char* Environment(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

// `dir`, a slash and `name`, whole at any length: the path goes into the message.
// Made once, on the way to the end of the program.
const char* JoinPath(const char* dir, const char* name) {
  size_t size = std::strlen(dir) + 1 + std::strlen(name) + 1;
  char* path = static_cast<char*>(std::malloc(size));
  if (path == nullptr) lnx::Fail("out of memory");
  std::snprintf(path, size, "%s/%s", dir, name);
  return path;
}

// When the device could not be opened because the sound server that the
// environment names does not answer, ends the program saying so. The server is
// PULSE_SERVER's, else the session's PulseAudio (or PipeWire's PulseAudio service)
// socket, or PipeWire's own socket when SDL_AUDIODRIVER asks for PipeWire. A
// driver named by SDL_AUDIODRIVER that needs no server is not checked.
void FailIfServerUnreachable() {
  const char* driver = Environment("SDL_AUDIODRIVER");
  bool pipewire = driver && std::strcmp(driver, "pipewire") == 0;
  if (driver && !pipewire && std::strcmp(driver, "pulseaudio") != 0 && std::strcmp(driver, "pulse") != 0) return;
  const char* named = nullptr;
  int error = 0;
  if (pipewire) {
    const char* remote = Environment("PIPEWIRE_REMOTE");
    if (!remote) remote = "pipewire-0";
    const char* dir = Environment("PIPEWIRE_RUNTIME_DIR");
    if (!dir) dir = Environment("XDG_RUNTIME_DIR");
    if (*remote == '/') {
      named = remote;
    } else if (dir) {
      named = JoinPath(dir, remote);
    } else {
      return;
    }
    error = ConnectUnix(named);
  } else if ((named = Environment("PULSE_SERVER"))) {
    error = ReachPulseServer(named);
  } else {
    if (const char* runtime = Environment("PULSE_RUNTIME_PATH")) {
      named = JoinPath(runtime, "native");
    } else if (const char* xdg = Environment("XDG_RUNTIME_DIR")) {
      named = JoinPath(xdg, "pulse/native");
    } else {
      return;
    }
    error = ConnectUnix(named);
  }
  if (error == 0) return;
  lnx::Fail({"cannot reach the sound server at ", lnx::Quoted(named, lnx::QuoteStyle::kAlways), ": ",
             error < 0 ? "the host name is not known" : std::strerror(error)});
}

// ---- The ring ---------------------------------------------------------------------------

uint64_t Taken() {
  SDL_LockMutex(ring.lock);
  uint64_t taken = ring.taken;
  SDL_UnlockMutex(ring.lock);
  return taken;
}

// SDL's audio thread asks for `bytes` of samples: they come from the ring, and
// while it holds too few the thread waits for the program to render more, which
// takes it microseconds (the sound server's buffer plays on meanwhile). Only
// behind the last sample is what is missing silence. The program is woken once
// the ring is down to what it waits for.
void SDLCALL TakeSamples(void*, Uint8* stream, int bytes) {
  i16* out = reinterpret_cast<i16*>(stream);
  size_t count = size_t(bytes) / sizeof(i16);
  SDL_LockMutex(ring.lock);
  while (count > 0) {
    size_t held = size_t(ring.written - ring.taken);
    if (held == 0) {
      if (ring.finished) {
        std::memset(out, 0, count * sizeof(i16));
        break;
      }
      SDL_CondSignal(ring.left);
      SDL_CondWait(ring.arrived, ring.lock);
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
  if (ring.taken >= ring.wanted) SDL_CondSignal(ring.left);
  SDL_UnlockMutex(ring.lock);
}

[[noreturn]] void Lost() {
  device.lost = true;
  lnx::Fail("cannot play sound: the audio device stopped playing");
}

// Sleeps until the device has taken the ring's samples up to `goal` (counted from
// the start). A device that has stopped, or a ring that has not moved for seconds
// during this wait, ends the program: waiting on would hang it.
void WaitUntilTaken(uint64_t goal) {
  SDL_LockMutex(ring.lock);
  ring.wanted = goal;
  uint64_t seen = ring.taken;
  SDL_UnlockMutex(ring.lock);
  Uint64 last = SDL_GetTicks64();
  Uint64 still = 0;  // milliseconds the program ran with the ring not moving
  for (;;) {
    SDL_LockMutex(ring.lock);
    if (ring.taken < goal) SDL_CondWaitTimeout(ring.left, ring.lock, kCheckMilliseconds);
    uint64_t taken = ring.taken;
    SDL_UnlockMutex(ring.lock);
    DrawProgress(false);
    // A device that has gone (the server died) still has its callback called, and
    // so keeps taking samples: it is told by its status.
    if (SDL_GetAudioDeviceStatus(device.id) == SDL_AUDIO_STOPPED) Lost();
    if (taken >= goal) return;
    Uint64 now = SDL_GetTicks64();
    Uint64 step = now - last;
    last = now;
    if (taken != seen) {
      seen = taken;
      still = 0;
    } else {
      still += step < kLongestCountedStepMilliseconds ? step : kLongestCountedStepMilliseconds;
    }
    if (still > kStallMilliseconds) Lost();
  }
}

// The end step: plays out what the ring holds, lets the device's own buffer and
// the sound server's empty, and closes the device. A lost device is left as it
// is: closing it waits for SDL's thread, which may itself be waiting for a sound
// server that does not answer.
void Drain() {
  if (device.id == 0) return;
  if (device.lost) {
    EraseProgress();
    return;
  }
  SDL_LockMutex(ring.lock);
  ring.finished = true;
  uint64_t written = ring.written;
  SDL_CondSignal(ring.arrived);
  SDL_UnlockMutex(ring.lock);
  WaitUntilTaken(written);
  DrawProgress(true);
  SDL_Delay(kTailMilliseconds);
  EraseProgress();
  int saved = SilenceStandardError();
  SDL_CloseAudioDevice(device.id);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  SDL_Quit();
  RestoreStandardError(saved);
  device.id = 0;
}

}  // namespace

namespace audio {

void OpenDevice(bool showProgress, uint64_t totalSamples) {
  SDL_LogSetOutputFunction(DiscardLog, nullptr);
  // The program polls no events: Ctrl-C must keep its ordinary effect.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "bravolt");
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, "tune");
  char serverMilliseconds[16];
  std::snprintf(serverMilliseconds, sizeof serverMilliseconds, "%u", unsigned(kServerMilliseconds));
  // An empty value counts as unset: the library would ignore it, and the server's
  // buffer would be SDL's alone, waking the player several times as often.
  const char* latency = std::getenv("PULSE_LATENCY_MSEC");
  if (latency == nullptr || *latency == 0) setenv("PULSE_LATENCY_MSEC", serverMilliseconds, 1);

  ring.lock = SDL_CreateMutex();
  ring.arrived = SDL_CreateCond();
  ring.left = SDL_CreateCond();
  if (!ring.lock || !ring.arrived || !ring.left) lnx::Fail("out of memory");

  int saved = SilenceStandardError();
  bool ready = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  SDL_AudioSpec want = {};
  want.freq = kSampleRate;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = kDeviceSamples;
  want.callback = TakeSamples;
  SDL_AudioSpec have = {};
  // No changes allowed: SDL converts to whatever the device wants, so the samples
  // taken are exactly the rendered ones at 48 kHz.
  if (ready) device.id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  // The device opens paused, and a paused device's thread hands the server a
  // buffer of silence, which would be heard before the first note. So it is
  // unpaused at once, before its thread has come that far; from then on the
  // thread waits in TakeSamples for the first samples.
  if (device.id != 0) SDL_PauseAudioDevice(device.id, 0);
  RestoreStandardError(saved);

  if (!ready || device.id == 0) FailIfServerUnreachable();
  if (!ready) FailWithReason("the sound system could not be started");
  if (device.id == 0) FailWithReason("no audio device");
  lnx::AtEnd(Drain);
  progress.enabled = showProgress && isatty(STDERR_FILENO);
  progress.totalSamples = totalSamples;
  if (progress.enabled) HandleProgressSignals();
  DrawProgress(true);
}

void WriteDevice(const i16* samples, size_t count) {
  while (count > 0) {
    SDL_LockMutex(ring.lock);
    uint64_t written = ring.written;
    size_t room = size_t(kRingSamples - (written - ring.taken));
    SDL_UnlockMutex(ring.lock);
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
    SDL_LockMutex(ring.lock);
    ring.written += n;
    SDL_CondSignal(ring.arrived);
    SDL_UnlockMutex(ring.lock);
    samples += n;
    count -= n;
  }
}

}  // namespace audio
