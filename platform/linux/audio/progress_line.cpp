// SPDX-License-Identifier: MIT
// The progress line (device.h): while the device plays, the time played on
// standard error when it is a terminal, taken away at the end, by every signal
// that ends the program and before a stop by Ctrl-Z, and drawn again when the
// program goes on.
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/linux/audio/device.h"
#include "platform/linux/audio/ending_signals.h"
#include "platform/linux/audio/sinks.h"
#include "platform/linux/process/write_all.h"

namespace audio {
namespace {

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

}  // namespace

void StartProgress(bool showProgress, uint64_t totalSamples) {
  progress.enabled = showProgress && isatty(STDERR_FILENO);
  progress.totalSamples = totalSamples;
  if (progress.enabled) HandleProgressSignals();
  DrawProgress(true, 0);
}

}  // namespace audio
