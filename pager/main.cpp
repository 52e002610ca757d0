// The pager program: shows one text file full-screen.
#include "pager/screen.h"
#include "platform/program.h"

extern "C" void ProgramMain() { StartPager(); }
