// SPDX-License-Identifier: MIT
// The entry of the Linux bravolt: its command line (see player.h), then the
// built-in tune or the strings it names.
//
// The pager has one entry on every platform (pager/main.cpp), since the command tail
// it reads is a service of MS-DOS that every backend provides. bravolt's entry on
// MS-DOS, in the browser and on the simulated PC (tune/main.cpp) plays the tune and
// reads no command line, as the program on the PC did; the Linux bravolt also takes
// options, music strings and standard input, which only this platform has, so it
// has an entry of its own above the same logic.
#include "platform/linux/audio/player.h"
#include "platform/linux/process.h"
#include "platform/program.h"

void ProgramMain() { audio::RunPlayer(lnx::ArgumentCount(), lnx::Arguments()); }
