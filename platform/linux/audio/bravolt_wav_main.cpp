// SPDX-License-Identifier: MIT
// bravolt-wav OUT.wav: the built-in tune rendered into a WAV file, the same as
// "bravolt --output=OUT.wav" (kept for the scripts that call it by this name).
#include <string>

#include "platform/linux/audio/player.h"
#include "platform/linux/process.h"
#include "platform/program.h"

void ProgramMain() {
  if (lnx::ArgumentCount() != 2) lnx::Fail("usage: bravolt-wav OUT.wav");
  static std::string output = std::string("--output=") + lnx::Arguments()[1];
  char* argv[] = {lnx::Arguments()[0], output.data(), nullptr};
  audio::RunPlayer(2, argv);
}
