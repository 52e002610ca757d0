// What the parts of the Linux backend share: the command line the program was
// started with, the steps that must run at every end of the program (the terminal
// given back, the sound drained), and the text buffer for the file reads.
#pragma once

#include "platform/types.h"

namespace lnx {

// The program's arguments, as main received them.
int ArgumentCount();
char** Arguments();

// Registers a step that runs at start-up, before the program's logic, in the order
// of registration; for the backends' own set-up, registered by their static
// initialisation. At most eight.
void AtStart(void (*step)());

// Registers a step that EndProgram runs before the process exits; steps run in the
// reverse order of registration. At most eight.
void AtEnd(void (*step)());

// Runs the registered steps once (later calls do nothing). For exit paths that do
// not go through EndProgram, such as a signal.
void RunEndSteps();

// Writes a one-line error ("pager: ...") to standard error and ends with code 1,
// after the end steps.
[[noreturn]] void Fail(const char* message);

// The text buffer's bytes from `offset` to its end, for reading a file straight
// into it (memory.cpp).
u8* TextBufferFrom(u16 offset);

}  // namespace lnx
