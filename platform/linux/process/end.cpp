// SPDX-License-Identifier: MIT
// The end of every Linux program: the registered end steps, the last words, and the
// exit (see end.h and messages.h for Fail).
#include "platform/linux/process/end.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "platform/dos_services.h"
#include "platform/linux/process/messages.h"

namespace lnx {
namespace {

void (*endSteps[8])() = {};
int endStepCount = 0;
bool endStepsRun = false;
int (*lastWords)() = nullptr;
volatile std::sig_atomic_t lastWordsSaid = 0;

}  // namespace

void AtEnd(void (*step)()) {
  if (endStepCount < 8) endSteps[endStepCount++] = step;
}

void RunEndSteps() {
  if (endStepsRun) return;
  endStepsRun = true;
  for (int i = endStepCount - 1; i >= 0; --i) endSteps[i]();
}

void AtLastWords(int (*step)()) { lastWords = step; }

int SayLastWords() {
  if (lastWordsSaid || lastWords == nullptr) return 0;
  lastWordsSaid = 1;
  return lastWords();
}

void Fail(std::initializer_list<const char*> parts) {
  RunEndSteps();
  std::fflush(nullptr);
  Say(parts);
  _exit(1);
}

void Fail(const char* message) { Fail({message}); }

}  // namespace lnx

void EndProgram(u8 code) {
  lnx::RunEndSteps();
  std::fflush(nullptr);
  int status = lnx::SayLastWords();
  _exit(code == 0 ? status : code);
}

