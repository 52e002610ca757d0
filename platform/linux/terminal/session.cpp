// SPDX-License-Identifier: MIT
// The terminal session (see session.h). At every end, by EndProgram or by a signal,
// the terminal is given back exactly as it was found.
#include "platform/linux/terminal/session.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/linux/process/end.h"
#include "platform/linux/process/messages.h"
#include "platform/linux/process/quote.h"
#include "platform/linux/process/signals.h"
#include "platform/linux/process/write_all.h"

namespace lnx {
namespace {

// The smallest terminal the pager's screen can be shown on: the text rows and one
// row for the status rows (see frame.cpp).
constexpr int kMinimumRows = 24;
constexpr int kMinimumColumns = 40;

// xterm's alternate scroll mode: in the alternate screen the mouse wheel arrives as
// the cursor keys Up and Down, without mouse reporting.
constexpr char kAlternateScrollOn[] = "\033[?1007h";
constexpr char kAlternateScrollOff[] = "\033[?1007l";

// Bytes that give the terminal back (see Terminal::leaving).
struct LeavingBytes {
  char bytes[512];
  int length;
};

// The terminal device and what was decided about it.
struct Terminal {
  bool entered;                // taken over: to be given back at the end
  int fd;                      // /dev/tty
  TerminalFacts facts;         // the description's capabilities
  KeyTable keys;               // built at the first key (the first page needs none)
  bool keysRead;
  int rows;                    // the terminal's size now
  int columns;
  termios original;            // modes as found, given back at the end
  termios program;             // modes while the pager runs
  // Bytes that give the terminal back (the keyboard protocol's flag popped,
  // alternate scroll off, keypad off, attributes off, cursor visible at the bottom
  // left, normal screen, then the modes the terminal told as it told them), those
  // that set the modes (keypad on, alternate scroll on) and those that take the
  // terminal over again after a suspension. Built ahead, so that a signal handler
  // can write them with write() alone. The leaving bytes are kept twice, and built
  // again into the copy not in use, so that a fault, which cannot wait, finds whole
  // ones even while they are being built: `leaving[leavingNow]` is the whole one.
  LeavingBytes leaving[2];
  volatile sig_atomic_t leavingNow;
  char modesOn[64];
  int modesOnLength;
  char reenter[128 + sizeof modesOn + 8];  // the alternate screen's string (at most
  int reenterLength;                       // 127 bytes kept), the modes', the push of
                                           // the keyboard protocol's flags
  char hideCursor[32];
  int hideCursorLength;
  bool cursorHidden;           // what the terminal was last told
  int wake[2];                 // self-pipe: signal handlers wake the input wait
  int waiter;                  // epoll over the terminal and the self-pipe, made once
                               // so that a wait costs the kernel no setting up
  volatile sig_atomic_t repaint;  // a resize or a return from suspension happened
  // The wait for a key with no end reads the terminal itself (see ReadTerminalBytes);
  // while it may, a handler that calls for a repaint makes the terminal non-blocking
  // so that the read ends at once. `fdFlags` are the terminal's file status flags.
  volatile sig_atomic_t readingKeys;
  volatile sig_atomic_t madeNonBlocking;
  int fdFlags;
  // A write to the terminal is under way; a signal that writes to the terminal
  // itself, coming meanwhile, is noted and acted on when the write is done.
  volatile sig_atomic_t writing;
  volatile sig_atomic_t deferred;
  bool protocolOn;             // the keyboard protocol's flag is pushed (see Questions)
};
Terminal tty = {};

// ---- Questions to the terminal --------------------------------------------------------
//
// With its first screen the session asks the terminal, and never waits for the
// answers before the first page: the state of each private mode that it changes
// (DECRQM, ESC [ ? n $ p, answered ESC [ ? n ; state $ y, state 1 set and 2 reset),
// whether it has the progressive keyboard protocol (ESC [ ? u, answered
// ESC [ ? flags u), and last its primary device attributes (ESC [ c), which nearly
// every terminal answers, after the others, so that this answer closes the
// questions. The answers come in among the keys (keyboard.cpp hands them over). A
// mode whose state is known is left as it was found at the end; one whose state is
// not is left as the description's strings leave it. With the keyboard protocol,
// its "disambiguate escape codes" flag is pushed (ESC [ > 1 u) and popped at the end
// (ESC [ < u): the Esc key then arrives as ESC [ 27 u, at once.

// The private modes the session's strings change (alternate screen, cursor keys,
// cursor, alternate scroll), at most this many.
constexpr int kMostModes = 8;

// How long after asking an end waits for the answers that have not come, so that
// they do not reach the shell as typed input. A terminal at hand answers within
// moments; over a slow link (ssh over a mobile network or a satellite: round trips
// of half a second and more, and the questions go out with the first screen's
// bytes, which take their time on such a link) the answers come a round trip after
// the questions went out, and one second covers such a link. The wait is counted from the questions: a terminal that
// answers nothing costs an end this long at most, and only in the first second of
// the run; one that has answered costs nothing.
constexpr long long kAnswersWaitMs = 1000;

constexpr char kProtocolPush[] = "\033[>1u";
constexpr char kProtocolPop[] = "\033[<u";

struct Questions {
  int modes[kMostModes];
  int states[kMostModes];  // as answered: 0 not known, 1 set, 2 reset, 3 and 4 for ever
  int modeCount;
  char bytes[kMostModes * 12 + 16];
  int length;
  bool asked;
  bool answered;           // the device attributes came: no more answers
  long long askedAtMs;
};
Questions questions = {};

// Notes the private modes that `capability` sets or resets (ESC [ ? n ; n h or l).
void NoteModesOf(const char* capability) {
  if (capability == nullptr) return;
  for (const char* p = capability; *p; ++p) {
    if (p[0] != '\033' || p[1] != '[' || p[2] != '?') continue;
    const char* q = p + 3;
    int numbers[kMostModes];
    int count = 0;
    while (*q >= '0' && *q <= '9') {
      int n = 0;
      for (; *q >= '0' && *q <= '9'; ++q) n = n < 100000 ? n * 10 + (*q - '0') : n;
      if (count < kMostModes) numbers[count++] = n;
      if (*q != ';') break;
      ++q;
    }
    if (*q != 'h' && *q != 'l') continue;
    for (int i = 0; i < count; ++i) {
      bool known = false;
      for (int k = 0; k < questions.modeCount; ++k) known |= questions.modes[k] == numbers[i];
      if (!known && questions.modeCount < kMostModes) questions.modes[questions.modeCount++] = numbers[i];
    }
  }
}

// Whether `bytes` leave private mode `mode` set (1), reset (2) or untouched (0).
int StateAfter(const char* bytes, int length, int mode) {
  int state = 0;
  for (int i = 0; i + 3 < length; ++i) {
    if (bytes[i] != '\033' || bytes[i + 1] != '[' || bytes[i + 2] != '?') continue;
    int j = i + 3;
    bool named = false;
    while (j < length && bytes[j] >= '0' && bytes[j] <= '9') {
      int n = 0;
      for (; j < length && bytes[j] >= '0' && bytes[j] <= '9'; ++j) n = n < 100000 ? n * 10 + (bytes[j] - '0') : n;
      named |= n == mode;
      if (j < length && bytes[j] == ';') ++j;
    }
    if (named && j < length && (bytes[j] == 'h' || bytes[j] == 'l')) state = bytes[j] == 'h' ? 1 : 2;
  }
  return state;
}

void PrepareQuestions() {
  const TerminalFacts& f = tty.facts;
  questions.modeCount = 0;
  for (const char* capability : {f.enterAlternate, f.keypadOn, f.cursorHidden, f.cursorNormal, f.keypadOff,
                                 f.leaveAlternate, static_cast<const char*>(kAlternateScrollOn)}) {
    NoteModesOf(capability);
  }
  int length = 0;
  int room = int(sizeof questions.bytes);
  for (int i = 0; i < questions.modeCount; ++i) {
    questions.states[i] = 0;
    length += std::snprintf(questions.bytes + length, size_t(room - length), "\033[?%d$p", questions.modes[i]);
  }
  length += std::snprintf(questions.bytes + length, size_t(room - length), "\033[?u\033[c");
  questions.length = length;
}

// ---- Signals ----------------------------------------------------------------------------
//
// Every signal whose default action ends the program gives the terminal back first
// and then ends the program by that same signal, its default action raised again, so
// that the shell sees what ended it and a fault dumps core as it would. A signal that
// the program was started with ignored stays ignored, as a program that inherits an
// ignored signal leaves it (nohup, a shell's trap '', SIGINT and SIGQUIT of a
// background job). Not among them: SIGPIPE, which start.cpp ignores so that a write
// to a reader that has gone away fails rather than ends the program (see
// EndIfReaderGone), and SIGKILL and SIGSTOP, which cannot be caught.

// The ending signals and the fault signals are signals.h's. A fault cannot wait for a
// write under way, so the fault signals act at once, on a stack of their own, since a
// stack overflow leaves no room on the program's. Sent by another process (kill),
// they wait as the ending signals do.
constexpr int kFaultSignalCount = int(sizeof kFaultSignals / sizeof kFaultSignals[0]);

// What each of kFaultSignals did before the session took it: the default action, or
// under a sanitizer its runtime's handler, which a fault then reaches to be reported.
struct sigaction faultActions[kFaultSignalCount];

// The stack that the fault handler runs on: room for the kernel's signal frame, which
// grows with the processor's registers (about 3 KiB with AVX-512, 11 KiB with AMX),
// and for the handler's few calls, with a wide margin.
alignas(16) char faultStack[64 * 1024];

bool IsEnding(int signal) { return signal != 0 && signal != SIGTSTP; }

// Writes all bytes, retrying interruptions; gives up on any other error (a terminal
// that hung up takes nothing). Safe in a signal handler.
void WriteWhole(int fd, const char* bytes, int length) { WriteAll(fd, bytes, size_t(length)); }

// Gives the terminal back as it was found: the prepared bytes, then the original
// modes. Uses only calls that are safe in a signal handler. Runs at most once per
// taking over.
void GiveBackTerminal() {
  if (!tty.entered) return;
  tty.entered = false;
  const LeavingBytes& leaving = tty.leaving[tty.leavingNow];
  WriteWhole(tty.fd, leaving.bytes, leaving.length);
  tcsetattr(tty.fd, TCSADRAIN, &tty.original);
}

// Asks for a repaint and wakes the input wait, whichever kind it is: the self-pipe
// ends a wait in epoll, a non-blocking terminal a read of it that is about to begin
// or under way (fcntl is safe in a signal handler).
void Wake() {
  int saved = errno;
  tty.repaint = 1;
  char byte = 0;
  if (write(tty.wake[1], &byte, 1) < 0) {
    // The pipe is full: a wake-up is pending already.
  }
  if (tty.readingKeys && !tty.madeNonBlocking) {
    tty.madeNonBlocking = 1;
    fcntl(tty.fd, F_SETFL, tty.fdFlags | O_NONBLOCK);
  }
  errno = saved;
}

// An ending signal (Ctrl-C, Ctrl-\, SIGTERM, SIGHUP and the others): the end of the
// program, without its own exit steps (as a break ends a DOS program), but with the
// terminal given back. The process then dies of the signal itself.
[[noreturn]] void GiveBackAndEnd(int signal) {
  GiveBackTerminal();
  SayLastWords();
  EndByDefaultAction(signal);
}

void Suspend(int);

// Ctrl-Z: gives the terminal back, stops, and takes it over again when continued; the
// screen is repainted at the next showing.
void Stop() {
  bool wasEntered = tty.entered;
  GiveBackTerminal();
  RaiseByDefault(SIGTSTP);
  // Continued.
  struct sigaction again = {};
  again.sa_handler = Suspend;
  sigaction(SIGTSTP, &again, nullptr);
  if (wasEntered) {
    tcsetattr(tty.fd, TCSADRAIN, &tty.program);
    WriteWhole(tty.fd, tty.reenter, tty.reenterLength);
    if (tty.cursorHidden) WriteWhole(tty.fd, tty.hideCursor, tty.hideCursorLength);
    tty.entered = true;
    Wake();
  }
}

void ActOn(int signal) {
  if (IsEnding(signal)) GiveBackAndEnd(signal);
  Stop();
}

// The handler of the ending signals and of Ctrl-Z: acts at once, or after the write
// under way. An ending signal is not given up for a stop that comes after it.
void OnSignal(int signal) {
  int saved = errno;
  if (tty.writing) {
    if (!IsEnding(tty.deferred)) tty.deferred = signal;
  } else {
    ActOn(signal);
  }
  errno = saved;
}

void Suspend(int signal) { OnSignal(signal); }

// A fault signal. A fault of the program's own gives the terminal back at once and
// puts back the action the signal had before; a fault that the processor made (a bad
// address, instruction or division) then returns, so that the faulting instruction
// runs again and the real fault ends the process, its core showing where it was.
// abort(), a breakpoint and a forbidden system call would not come again: those are
// raised again.
void OnFault(int signal, siginfo_t* info, void*) {
  if (info->si_code <= 0 && info->si_pid != getpid()) {
    OnSignal(signal);  // sent by another process
    return;
  }
  int saved = errno;
  GiveBackTerminal();
  SayLastWords();
  for (int i = 0; i < kFaultSignalCount; ++i) {
    if (kFaultSignals[i] == signal) sigaction(signal, &faultActions[i], nullptr);
  }
  bool comesAgain = info->si_code > 0 && (signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL);
#ifdef BUS_MCEERR_AO
  if (signal == SIGBUS && info->si_code == BUS_MCEERR_AO) comesAgain = false;  // memory failing elsewhere
#endif
  if (comesAgain) {
    errno = saved;
    return;
  }
  RaiseUnblocked(signal);
  _exit(128 + signal);
}

void NoteResize(int) { Wake(); }

// Gives `signal` the action `action`, unless the program was started with the signal
// ignored; the action it had goes to `*previous`. Whether the signal was taken.
bool TakeSignal(int signal, const struct sigaction& action, struct sigaction* previous) {
  struct sigaction found = {};
  if (sigaction(signal, nullptr, &found) != 0 || found.sa_handler == SIG_IGN) return false;
  if (previous != nullptr) *previous = found;
  return sigaction(signal, &action, nullptr) == 0;
}

void InstallSignalHandlers() {
  // The fault handler's own stack, unless one is set already (a sanitizer's runtime
  // sets its own).
  stack_t current = {};
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
    stack_t own = {};
    own.ss_sp = faultStack;
    own.ss_size = sizeof faultStack;
    sigaltstack(&own, nullptr);
  }
  // While a handler runs, the ending signals and Ctrl-Z wait; the fault signals do
  // not, since a fault cannot wait.
  sigset_t ending;
  sigemptyset(&ending);
  AddEndingSignals(&ending);
  struct sigaction action = {};
  action.sa_mask = ending;
  sigaddset(&action.sa_mask, SIGTSTP);
  action.sa_handler = OnSignal;
  for (int s = 1; s < NSIG; ++s) {
    if (sigismember(&ending, s) == 1) TakeSignal(s, action, nullptr);
  }
  struct sigaction onFault = action;
  onFault.sa_sigaction = OnFault;
  onFault.sa_flags = SA_SIGINFO | SA_ONSTACK;
  for (int i = 0; i < kFaultSignalCount; ++i) {
    faultActions[i] = {};
    faultActions[i].sa_handler = SIG_DFL;
    TakeSignal(kFaultSignals[i], onFault, &faultActions[i]);
  }
  action.sa_handler = Suspend;
  TakeSignal(SIGTSTP, action, nullptr);
  sigemptyset(&action.sa_mask);
  action.sa_handler = NoteResize;
  action.sa_flags = SA_RESTART;
  TakeSignal(SIGWINCH, action, nullptr);
}

// The terminal's size from the device, or from its description when the device
// does not know.
void TerminalSize(int* rows, int* columns) {
  winsize size = {};
  if (ioctl(tty.fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    *rows = size.ws_row;
    *columns = size.ws_col;
  } else {
    *rows = tty.facts.rowCount;
    *columns = tty.facts.columnCount;
  }
}

// Appends `count` bytes to a buffer of `size` bytes holding `*length`, if they fit.
void AppendBytes(char* buffer, int size, int* length, const char* bytes, int count) {
  if (count <= 0 || count > size - *length) return;
  std::memcpy(buffer + *length, bytes, size_t(count));
  *length += count;
}

// Builds the bytes that give the terminal back and those that take it over again;
// the cursor goes to the bottom left of the current size, as curses leaves it.
void PrepareLeavingBytes() {
  const TerminalFacts& f = tty.facts;
  int next = 1 - tty.leavingNow;
  char* leave = tty.leaving[next].bytes;
  int length = 0;
  int size = int(sizeof tty.leaving[next].bytes);
  if (tty.protocolOn) AppendCapability(leave, size, &length, kProtocolPop);
  AppendCapability(leave, size, &length, kAlternateScrollOff);
  AppendCapability(leave, size, &length, f.keypadOff);
  AppendCapability(leave, size, &length, f.attributesOff);
  AppendCapability(leave, size, &length, f.cursorNormal);
  if (f.moveTo != nullptr) AppendCapability(leave, size, &length, FillCapability(f.moveTo, tty.rows - 1, 0));
  AppendCapability(leave, size, &length, f.leaveAlternate);
  // The modes whose state the terminal told, as it told them, where the bytes above
  // leave them otherwise.
  for (int i = 0; i < questions.modeCount; ++i) {
    int found = questions.states[i];
    if ((found != 1 && found != 2) || StateAfter(leave, length, questions.modes[i]) == found) continue;
    char restore[16];
    std::snprintf(restore, sizeof restore, "\033[?%d%c", questions.modes[i], found == 1 ? 'h' : 'l');
    AppendCapability(leave, size, &length, restore);
  }
  tty.leaving[next].length = length;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  tty.leavingNow = next;

  tty.modesOnLength = 0;
  size = int(sizeof tty.modesOn);
  AppendCapability(tty.modesOn, size, &tty.modesOnLength, f.keypadOn);
  AppendCapability(tty.modesOn, size, &tty.modesOnLength, kAlternateScrollOn);

  tty.reenterLength = 0;
  AppendCapability(tty.reenter, int(sizeof tty.reenter - sizeof tty.modesOn), &tty.reenterLength, f.enterAlternate);
  AppendBytes(tty.reenter, int(sizeof tty.reenter), &tty.reenterLength, tty.modesOn, tty.modesOnLength);
  if (tty.protocolOn) AppendBytes(tty.reenter, int(sizeof tty.reenter), &tty.reenterLength, kProtocolPush, int(sizeof kProtocolPush - 1));

  tty.hideCursorLength = 0;
  AppendCapability(tty.hideCursor, int(sizeof tty.hideCursor), &tty.hideCursorLength, f.cursorHidden);
}

long long NowMs() { return MonotonicMicroseconds() / 1000; }

// The terminal is gone (end of input, an error reading it): the end, as on a hangup.
[[noreturn]] void EndOnHangUp() {
  GiveBackTerminal();
  std::fflush(nullptr);
  SayLastWords();
  _exit(128 + SIGHUP);
}

// Ends a stretch in which a signal waits (tty.writing), and acts on a signal that
// arrived meanwhile.
void EndWriting() {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  tty.writing = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (tty.deferred) {
    int signal = tty.deferred;
    tty.deferred = 0;
    ActOn(signal);
  }
}

// Builds the leaving bytes again while the terminal is taken over, a signal meanwhile
// waiting until they are whole.
void RebuildLeavingBytes() {
  tty.writing = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  PrepareLeavingBytes();
  EndWriting();
}

// The end of the session at EndProgram: the answers still to come are waited for
// (see kAnswersWaitMs) and taken, then the terminal is given back. A terminal sends
// its answers and what is typed after them in that order, so the bytes are read one
// at a time, up to the device attributes' answer, the last, and not beyond it: what
// was typed after it stays in the terminal's input for the program that reads it
// next. Keys that come before it were typed before the terminal read the questions,
// to the pager, and go with the answers.
void EndSession() {
  u8 bytes[256];
  int count = 0;  // bytes read and not yet taken: the start of an answer, cut off
  while (tty.entered && questions.asked && !questions.answered) {
    long long left = questions.askedAtMs + kAnswersWaitMs - NowMs();
    if (left <= 0) break;
    if (count == int(sizeof bytes)) count = 0;
    int more = ReadTerminalBytes(bytes + count, 1, int(left));
    if (more == kRepaintWanted) {
      TakeRepaintRequest();
      continue;
    }
    count += more;
    int at = 0;
    while (at < count) {
      DecodedKey key = DecodeKey(TerminalKeys(), bytes + at, count - at, false);
      if (key.kind == KeyKind::kIncomplete) break;
      if (key.kind == KeyKind::kReply) NoteTerminalReply(bytes + at, key.length);
      at += key.length;
    }
    count -= at;
    std::memmove(bytes, bytes + at, size_t(count));
  }
  GiveBackTerminal();
}

}  // namespace

long long MonotonicMicroseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000000LL + now.tv_nsec / 1000;
}

bool KeyboardProtocolOn() { return tty.protocolOn; }

void NoteTerminalReply(const u8* bytes, int length) {
  if (!questions.asked || questions.answered || !tty.entered) return;  // an answer to nothing asked
  int numbers[2] = {0, 0};
  int count = ReplyNumbers(bytes, length, numbers, 2);
  switch (bytes[length - 1]) {
    case 'y':
      for (int i = 0; i < questions.modeCount; ++i) {
        if (count == 2 && questions.modes[i] == numbers[0]) questions.states[i] = numbers[1];
      }
      break;
    case 'u':
      if (tty.protocolOn) break;
      // The leaving bytes pop the flag before it is pushed: a pop with nothing
      // pushed only resets flags that are not set.
      tty.protocolOn = true;
      RebuildLeavingBytes();
      WriteToTerminal(kProtocolPush, int(sizeof kProtocolPush - 1));
      return;
    default:
      questions.answered = true;
      break;
  }
  RebuildLeavingBytes();
}

bool SignalKey(u8 byte) {
  int signal = 0;
  const cc_t* cc = tty.program.c_cc;
  if (byte == _POSIX_VDISABLE) return false;
  if (byte == cc[VINTR]) signal = SIGINT;
  else if (byte == cc[VQUIT]) signal = SIGQUIT;
  else if (byte == cc[VSUSP]) signal = SIGTSTP;
  if (signal == 0) return false;
  pid_t group = tcgetpgrp(tty.fd);
  if (group <= 0 || kill(-group, signal) != 0) raise(signal);
  return true;
}

void OpenTerminal() {
  tty.fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty.fd < 0) Fail("no terminal to show the screen on (/dev/tty cannot be opened)");
  tty.fdFlags = fcntl(tty.fd, F_GETFL);
  const char* name = std::getenv("TERM");
  static char message[200];
  if (!ReadTerminalDescription(tty.fd, &tty.facts)) {
    if (name == nullptr || *name == 0) Fail("TERM is not set: the terminal type is unknown");
    std::snprintf(message, sizeof message, "unknown terminal type %s", Quoted(name, QuoteStyle::kAlways));
    Fail(message);
  }
  if (!tty.facts.placesCursor) {
    std::snprintf(message, sizeof message, "the terminal type %s cannot place the cursor",
                  Quoted(name, QuoteStyle::kAlways));
    Fail(message);
  }
  TerminalSize(&tty.rows, &tty.columns);
  if (tty.rows < kMinimumRows || tty.columns < kMinimumColumns) {
    std::snprintf(message, sizeof message,
                  "the terminal has %d column%s and %d row%s; the screen needs at least %d columns and %d rows",
                  tty.columns, tty.columns == 1 ? "" : "s", tty.rows, tty.rows == 1 ? "" : "s", kMinimumColumns,
                  kMinimumRows);
    Fail(message);
  }
  if (pipe2(tty.wake, O_NONBLOCK | O_CLOEXEC) != 0) Fail("cannot create a pipe");
  tty.waiter = epoll_create1(EPOLL_CLOEXEC);
  epoll_event terminal = {};
  terminal.events = EPOLLIN;
  terminal.data.fd = tty.fd;
  epoll_event wake = {};
  wake.events = EPOLLIN;
  wake.data.fd = tty.wake[0];
  if (tty.waiter < 0 || epoll_ctl(tty.waiter, EPOLL_CTL_ADD, tty.fd, &terminal) != 0 ||
      epoll_ctl(tty.waiter, EPOLL_CTL_ADD, tty.wake[0], &wake) != 0) {
    Fail("cannot wait for the terminal");
  }
  InstallSignalHandlers();
  AtEnd(EndSession);
}

const TerminalFacts& Facts() { return tty.facts; }

// The key table costs about as much as the rest of the description's reading, and
// the first page needs none of it: it is read when the first key arrives.
const KeyTable& TerminalKeys() {
  if (!tty.keysRead) {
    ReadKeyCapabilities(&tty.keys);
    tty.keysRead = true;
  }
  return tty.keys;
}
int TerminalRows() { return tty.rows; }
int TerminalColumns() { return tty.columns; }

void TakeOverTerminal(const char** asking, int* askingLength, const char** modes, int* length) {
  tcgetattr(tty.fd, &tty.original);
  termios program = tty.original;
  program.c_iflag &= ~tcflag_t(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP);
  program.c_oflag &= ~tcflag_t(ONLCR);
  program.c_lflag &= ~tcflag_t(ICANON | ECHO | IEXTEN);
  program.c_lflag |= ISIG | NOFLSH;
  program.c_cc[VMIN] = 1;
  program.c_cc[VTIME] = 0;
  tty.writing = 1;  // a signal now waits until the modes are noted
  std::atomic_signal_fence(std::memory_order_seq_cst);
  tcsetattr(tty.fd, TCSANOW, &program);
  tty.program = program;
  PrepareQuestions();
  questions.asked = true;
  questions.askedAtMs = NowMs();
  PrepareLeavingBytes();
  tty.cursorHidden = true;
  tty.entered = true;
  EndWriting();
  *asking = questions.bytes;
  *askingLength = questions.length;
  *modes = tty.modesOn;
  *length = tty.modesOnLength;
}

bool TerminalTakenOver() { return tty.entered; }

void TerminalModes(const char** modes, int* length) {
  *modes = tty.modesOn;
  *length = tty.modesOnLength;
}

bool TakeRepaintRequest() {
  if (!tty.repaint) return false;
  char drain[64];
  while (read(tty.wake[0], drain, sizeof drain) > 0) {
  }
  tty.repaint = 0;
  winsize size = {};
  if (ioctl(tty.fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    tty.rows = size.ws_row;
    tty.columns = size.ws_col;
  }
  RebuildLeavingBytes();
  return true;
}

void WriteToTerminal(const char* bytes, int length) {
  tty.writing = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  WriteWhole(tty.fd, bytes, length);
  EndWriting();
}

void NoteCursorHidden(bool hidden) { tty.cursorHidden = hidden; }

namespace {

// The wait with no end, once the terminal is taken over: a blocking read of the
// terminal, one system call a key instead of a wait and then a read. A repaint asked
// for while it waits ends it (see Wake): before the read begins, the read finds the
// terminal non-blocking; while it waits, the signal interrupts it (SIGWINCH restarts
// it, non-blocking by then).
int ReadKeysWaiting(u8* buffer, int room) {
  for (;;) {
    tty.readingKeys = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    ssize_t n = tty.repaint ? 0 : read(tty.fd, buffer, size_t(room));
    int error = errno;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    tty.readingKeys = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (tty.madeNonBlocking) {
      fcntl(tty.fd, F_SETFL, tty.fdFlags);
      tty.madeNonBlocking = 0;
    }
    if (n > 0) return int(n);
    if (tty.repaint) return kRepaintWanted;
    if (n < 0 && (error == EINTR || error == EAGAIN)) continue;
    EndOnHangUp();
  }
}

}  // namespace

int ReadTerminalBytes(u8* buffer, int room, int timeoutMs) {
  if (timeoutMs < 0 && tty.entered) return ReadKeysWaiting(buffer, room);
  long long deadline = timeoutMs < 0 ? 0 : NowMs() + timeoutMs;
  for (;;) {
    int wait = -1;
    if (timeoutMs >= 0) {
      long long left = deadline - NowMs();
      wait = left > 0 ? int(left) : 0;
    }
    epoll_event events[2];
    int ready = epoll_wait(tty.waiter, events, 2, wait);
    if (ready < 0) {
      if (errno == EINTR) continue;
      EndOnHangUp();
    }
    if (ready == 0) return 0;
    bool input = false;
    for (int i = 0; i < ready; ++i) {
      if (events[i].data.fd == tty.fd) {
        input = (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) != 0;
      } else if (tty.entered) {
        return kRepaintWanted;
      } else {
        char drain[64];
        while (read(tty.wake[0], drain, sizeof drain) > 0) {
        }
      }
    }
    if (input) {
      ssize_t n = read(tty.fd, buffer, size_t(room));
      if (n > 0) return int(n);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      EndOnHangUp();
    }
  }
}

}  // namespace lnx
