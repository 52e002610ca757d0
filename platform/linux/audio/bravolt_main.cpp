// SPDX-License-Identifier: MIT
// The Linux bravolt's start, top to bottom: the process (process/start.cpp), then
// the player (player.h), which reads the command line and plays the built-in tune or
// the strings it names, and ends the program.
//
// The pager has one entry on every platform (pager/main.cpp), since the command tail
// it reads is a service of MS-DOS that every backend provides. bravolt's entry on
// MS-DOS, in the browser and on the simulated PC (tune/main.cpp) plays the tune and
// reads no command line, as the program on the PC did; the Linux bravolt also takes
// options, music strings and standard input, which only this platform has, so it
// starts the player from a main of its own, above the same logic.
#include "platform/linux/audio/file_output.h"
#include "platform/linux/audio/player.h"
#include "platform/linux/process/process.h"

int main(int argc, char** argv) {
  lnx::StartProcess(argc, argv);
  audio::RunPlayer(argc, argv);
}
