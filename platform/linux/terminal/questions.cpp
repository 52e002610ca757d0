// SPDX-License-Identifier: MIT
// The questions to the terminal and its answers (see session_state.h).
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "platform/linux/terminal/session.h"
#include "platform/linux/terminal/session_state.h"

namespace lnx {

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

Questions questions = {};

namespace {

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

}  // namespace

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

// The answers still to come are waited for (see kAnswersWaitMs) and taken, at the
// end of the session, before the terminal is given back. A terminal sends
// its answers and what is typed after them in that order, so the bytes are read one
// at a time, up to the device attributes' answer, the last, and not beyond it: what
// was typed after it stays in the terminal's input for the program that reads it
// next. Keys that come before it were typed before the terminal read the questions,
// to the pager, and go with the answers.
void TakeLateAnswers() {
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
}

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

}  // namespace lnx
