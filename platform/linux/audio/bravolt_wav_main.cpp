// SPDX-License-Identifier: MIT
// bravolt-wav OUT.wav: the built-in tune rendered into a WAV file, the same as
// "bravolt --output=OUT.wav" (kept for the scripts that call it by this name).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/linux/audio/file_output.h"
#include "platform/linux/audio/player.h"
#include "platform/linux/process/messages.h"
#include "platform/linux/process/process.h"

int main(int argc, char** argv) {
  lnx::StartProcess(argc, argv);
  if (argc != 2) lnx::Fail("usage: bravolt-wav OUT.wav");
  const char* file = argv[1];
  size_t size = std::strlen("--output=") + std::strlen(file) + 1;
  char* output = static_cast<char*>(std::malloc(size));
  if (output == nullptr) lnx::Fail("out of memory");
  std::snprintf(output, size, "--output=%s", file);
  char* arguments[] = {argv[0], output, nullptr};
  audio::RunPlayer(2, arguments);
}
