// SPDX-License-Identifier: MIT
// The bytes that give the terminal back, and those that take it over again (see
// session_state.h). Built ahead, so that a signal handler can write them with
// write() alone.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/linux/terminal/session_state.h"

namespace lnx {
namespace {

// Appends `count` bytes to a buffer of `size` bytes holding `*length`, if they fit.
void AppendBytes(char* buffer, int size, int* length, const char* bytes, int count) {
  if (count <= 0 || count > size - *length) return;
  std::memcpy(buffer + *length, bytes, size_t(count));
  *length += count;
}

}  // namespace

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

void RebuildLeavingBytes() {
  tty.writing = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  PrepareLeavingBytes();
  EndWriting();
}

}  // namespace lnx
