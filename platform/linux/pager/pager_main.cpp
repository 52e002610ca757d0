// SPDX-License-Identifier: MIT
// The Linux pager's start, top to bottom: the process (process/start.cpp), the
// command line that names the file and the options (command_line.cpp beside this),
// the display that the terminal decides (terminal/display.cpp), then the pager's
// logic (pager/main.cpp at the top of the tree), which takes the terminal over at
// its first wait for a key.
#include "platform/linux/pager/pager_steps.h"
#include "platform/linux/process/process.h"
#include "platform/linux/terminal/display_start.h"
#include "platform/program.h"

int main(int argc, char** argv) {
  lnx::StartProcess(argc, argv);
  lnx::ReadPagerCommandLine(argc, argv);
  lnx::StartDisplay();
  ProgramMain();
}
