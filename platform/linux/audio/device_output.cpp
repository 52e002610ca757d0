// SPDX-License-Identifier: MIT
// The audio device (sinks.h): the choice between its two ways to the sound
// (device.h), and what both share. While it plays, a progress line on standard
// error (a terminal) shows the time played; it is taken away at the end, by every
// signal that ends the program and before a stop by Ctrl-Z, and drawn again when
// the program goes on. The sound libraries print diagnostics of their own on
// standard error while a device is opened; those are kept away from the user, who
// sees one line of ours if there is no device: that the sound server named by the
// environment cannot be reached, when that is why.
//
// PulseAudio's library is taken when SDL_AUDIODRIVER is unset or names PulseAudio
// (pulseaudio, or SDL's older name pulse); the first covers PipeWire too, whose
// PulseAudio service every PipeWire desktop runs. Any other driver named goes to
// SDL, as does a start with none named on which no PulseAudio server answers: SDL
// then tries the drivers it has (PipeWire's own protocol, ALSA) in its own order.
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "platform/linux/audio/device.h"
#include "platform/linux/audio/ending_signals.h"
#include "platform/linux/audio/sinks.h"
#include "platform/linux/process/end.h"
#include "platform/linux/process/messages.h"
#include "platform/linux/process/quote.h"
#include "platform/linux/process/write_all.h"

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

// ---- The progress line ---------------------------------------------------------------

constexpr u32 kProgressMilliseconds = 250;

struct ProgressState {
  bool enabled = false;
  uint64_t totalSamples = 0;
  uint64_t lastDrawn = 0;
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

}  // namespace

uint64_t NowMilliseconds() {
  timespec now = {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000;
}

void EraseProgress() { BlankProgress(0); }

void DrawProgress(bool now, uint64_t played) {
  if (!progress.enabled) return;
  if (progress.continued) {
    progress.continued = 0;
    now = true;
  }
  uint64_t ticks = NowMilliseconds();
  if (!now && ticks - progress.lastDrawn < kProgressMilliseconds) return;
  progress.lastDrawn = ticks;
  if (!OnForegroundTerminal()) return;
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

namespace {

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

}  // namespace

// ---- What both ways share ----------------------------------------------------------------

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

// The server is PULSE_SERVER's, else the session's PulseAudio (or PipeWire's PulseAudio service)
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
  progress.enabled = showProgress && isatty(STDERR_FILENO);
  progress.totalSamples = totalSamples;
  if (progress.enabled) HandleProgressSignals();
  DrawProgress(true, 0);
}

void WriteDevice(const i16* samples, size_t count) {
  if (device.way == Way::kPulse)
    WritePulse(samples, count);
  else
    WriteSdl(samples, count);
}

}  // namespace audio
