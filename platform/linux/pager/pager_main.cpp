// SPDX-License-Identifier: MIT
// The Linux pager's start, top to bottom: the process (start.cpp), the command line
// that names the file and the options (command_line.cpp), the display that the
// terminal decides (display.cpp), then the pager's logic (pager/main.cpp), which
// takes the terminal over at its first wait for a key.
#include "platform/linux/process/process.h"
#include "platform/program.h"

int main(int argc, char** argv) {
  lnx::StartProcess(argc, argv);
  lnx::ReadCommandLine(argc, argv);
  lnx::StartDisplay();
  ProgramMain();
}
