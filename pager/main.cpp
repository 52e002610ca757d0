// SPDX-License-Identifier: MIT
// The pager program: shows one text file full-screen.
#include "pager/startup.h"
#include "platform/program.h"

extern "C" void ProgramMain() { StartPager(); }
