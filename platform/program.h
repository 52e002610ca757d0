// SPDX-License-Identifier: MIT
// The entry of a program's logic. Each platform's start-up code (a C main on Linux,
// the simulated PC's run loop, the .COM start-up on MS-DOS) sets the machine up and
// then calls it. It ends the program through EndProgram and does not return.
#pragma once

extern "C" [[noreturn]] void ProgramMain();
