// SPDX-License-Identifier: MIT
// The terminal session's state and the steps its parts share: the session itself
// (session.cpp: opening, taking over, writing, reading), the questions to the
// terminal and their answers (questions.cpp), the bytes that give the terminal back
// (leaving_bytes.cpp) and the signals (session_signals.cpp). Private to this folder:
// the contract is session.h.
#pragma once

#include <signal.h>
#include <termios.h>

#include "platform/linux/keys/keys.h"
#include "platform/linux/screen_writer/terminfo.h"
#include "platform/types.h"

namespace lnx {

// xterm's alternate scroll mode: in the alternate screen the mouse wheel arrives as
// the cursor keys Up and Down, without mouse reporting.
inline constexpr char kAlternateScrollOn[] = "\033[?1007h";
inline constexpr char kAlternateScrollOff[] = "\033[?1007l";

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
extern Terminal tty;

// ---- Questions to the terminal (questions.cpp) ---------------------------------

// The private modes the session's strings change (alternate screen, cursor keys,
// cursor, alternate scroll), at most this many.
inline constexpr int kMostModes = 8;

// How long after asking an end waits for the answers that have not come, so that
// they do not reach the shell as typed input. A terminal at hand answers within
// moments; over a slow link (ssh over a mobile network or a satellite: round trips
// of half a second and more, and the questions go out with the first screen's
// bytes, which take their time on such a link) the answers come a round trip after
// the questions went out, and one second covers such a link. The wait is counted from the questions: a terminal that
// answers nothing costs an end this long at most, and only in the first second of
// the run; one that has answered costs nothing.
inline constexpr long long kAnswersWaitMs = 1000;

inline constexpr char kProtocolPush[] = "\033[>1u";
inline constexpr char kProtocolPop[] = "\033[<u";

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
extern Questions questions;

// ---- Steps of the session's parts ------------------------------------------------

// Questions (questions.cpp). Prepares the questions sent with the first screen.
void PrepareQuestions();
// Whether `bytes` leave private mode `mode` set (1), reset (2) or untouched (0).
int StateAfter(const char* bytes, int length, int mode);
// At the end: waits for the answers not yet come and takes them (see kAnswersWaitMs).
void TakeLateAnswers();

// The leaving bytes (leaving_bytes.cpp). Builds them, and those that take the
// terminal over again, into the copy not in use; RebuildLeavingBytes does so while
// the terminal is taken over, a signal meanwhile waiting until they are whole.
void PrepareLeavingBytes();
void RebuildLeavingBytes();

// Signals (session_signals.cpp).
void InstallSignalHandlers();
// Gives the terminal back as it was found, at most once per taking over; safe in a
// signal handler.
void GiveBackTerminal();
// Writes all bytes, retrying interruptions; gives up on any other error (a terminal
// that hung up takes nothing). Safe in a signal handler.
void WriteWhole(int fd, const char* bytes, int length);
// Ends a stretch in which a signal waits (tty.writing), and acts on a signal that
// arrived meanwhile.
void EndWriting();

// The monotonic clock in milliseconds.
long long NowMs();

}  // namespace lnx
