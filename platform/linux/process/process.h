// SPDX-License-Identifier: MIT
// The start of every Linux program: the standard streams made sure to be open, the
// arguments kept, and the name the program was started by.
#pragma once

namespace lnx {

// The program's arguments, as main received them.
int ArgumentCount();
char** Arguments();

// The start of every Linux program, the first step of its main: standard input,
// output and error made sure to be open (/dev/null in place of a closed one, which
// WasClosed then tells), SIGPIPE's action noted and the signal
// ignored (see EndIfReaderGone), the arguments kept. Each program's main then calls
// its own steps in order (the pager's in pager/pager_main.cpp, bravolt's in
// audio/bravolt_main.cpp).
void StartProcess(int argc, char** argv);

// Whether `fd` (0, 1 or 2) was closed when the program started, before StartProcess
// put /dev/null in its place. A stream the program needs and finds closed is an
// error, not an empty stream: the pager's standard input as the file
// (CheckNamedFile), standard output for --help and --version, bravolt's standard
// output for -o - and --notes, its standard input for -; one it does not need stays
// unused.
bool WasClosed(int fd);

// The name the program was started by (the last part of argv[0]), quoted for a
// message.
const char* ProgramName();

}  // namespace lnx
