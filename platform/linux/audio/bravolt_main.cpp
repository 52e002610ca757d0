// SPDX-License-Identifier: MIT
// The entry of the Linux bravolt: its command line (see player.h), then the
// built-in tune or the strings it names.
#include "platform/linux/audio/player.h"
#include "platform/linux/process.h"
#include "platform/program.h"

void ProgramMain() { audio::RunPlayer(lnx::ArgumentCount(), lnx::Arguments()); }
