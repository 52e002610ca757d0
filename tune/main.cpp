// SPDX-License-Identifier: MIT
// The entry of bravolt: plays the tune once and ends with exit code 0. The command
// line is not read.
#include "platform/dos_services.h"
#include "platform/program.h"
#include "tune/tune.h"

void ProgramMain() {
  PlayTune();
  EndProgram(0);
}
