// SPDX-License-Identifier: MIT
// What the parts of the Linux backend share: the command line the program was
// started with, the steps that must run at every end of the program (the terminal
// given back, the sound drained), the text buffer for the file reads, and the one
// loop that writes a whole buffer.
#pragma once

#include <stddef.h>

#include <initializer_list>

#include "platform/types.h"

namespace lnx {

// The program's arguments, as main received them.
int ArgumentCount();
char** Arguments();

// The start of every Linux program, the first step of its main: standard input,
// output and error made sure to be open (/dev/null in place of a closed one, which
// WasClosed then tells), SIGPIPE's action noted and the signal
// ignored (see EndIfReaderGone), the arguments kept. Each program's main then calls
// its own steps in order (the pager's in pager_main.cpp, bravolt's in
// audio/bravolt_main.cpp).
void StartProcess(int argc, char** argv);

// Whether `fd` (0, 1 or 2) was closed when the program started, before StartProcess
// put /dev/null in its place. A stream the program needs and finds closed is an
// error, not an empty stream: the pager's standard input as the file
// (CheckNamedFile), standard output for --help and --version, bravolt's standard
// output for -o - and --notes, its standard input for -; one it does not need stays
// unused.
bool WasClosed(int fd);

// The pager's steps. Its command line (command_line.cpp): options, --help, usage
// errors, the file for CommandTail. The display (display.cpp): the terminal opened
// and the display kind decided from it, nothing written yet.
void ReadCommandLine(int argc, char** argv);
void StartDisplay();

// The name the program was started by (the last part of argv[0]), quoted for a
// message.
const char* ProgramName();

// Writes one line to standard error: the program's name, ": " and the parts, whole
// at any length (in one write up to 512 bytes). Texts from outside go in quoted
// (quote.h).
void Say(std::initializer_list<const char*> parts);

// Registers a step that EndProgram runs before the process exits; steps run in the
// reverse order of registration. At most eight.
void AtEnd(void (*step)());

// Runs the registered steps once (later calls do nothing). For exit paths that do
// not go through EndProgram, such as a signal.
void RunEndSteps();

// The last words of the run: `step` runs after the end steps, once the terminal is
// given back, at every end of the program (EndProgram, an ending signal, the
// terminal's hang-up). It writes what is to be said of the whole run on standard
// error (a text that could not be read whole) and returns the exit status that an
// end with status 0 takes instead, 0 to leave it. It must be safe in a signal
// handler. One at most.
void AtLastWords(int (*step)());

// Runs the last words, once (later calls give 0); what their step returned.
int SayLastWords();

// For a write that failed with `error`: when that is EPIPE (the reader of a pipe has
// gone away) and the program was started with SIGPIPE's default action, ends the
// program after the end steps by SIGPIPE itself, quietly, as cat and other filters
// end (exit status 141 in the shell). Otherwise returns, and the caller says what
// failed: started with SIGPIPE ignored or blocked, cat reports the failed write too.
void EndIfReaderGone(int error);

// Writes a one-line error ("pager: ..." and the parts, as Say does) to standard error
// and ends with code 1, after the end steps.
[[noreturn]] void Fail(std::initializer_list<const char*> parts);
[[noreturn]] void Fail(const char* message);

// Writes all `length` bytes at `bytes` to `fd` (write_all.cpp): after a short write
// it goes on with the rest, and a write interrupted by a signal (EINTR) is made
// again. True when every byte was written, and errno is then as it was before the
// call. False at the first other failure, with errno saying why: the write's own
// error (EPIPE, ENOSPC, EIO, EAGAIN for a non-blocking descriptor that is full, ...),
// or ENOSPC for a write that took no byte at all, which would never end if made
// again. Calls nothing but write(2): a signal handler may use it.
bool WriteAll(int fd, const void* bytes, size_t length);

// The file that the pager shows, as the command line named it (dos_services.cpp).
// `path` is the whole name, or null for standard input; the command tail carries
// `tail`, at most 127 bytes of it. When the program's logic opens the name that it
// took from that tail, OpenFile opens this file.
void NameFile(const char* path, const char* tail, u8 tailLength);

// With `on`, ReadFile turns every lone LF into a CR (line_ends.h).
void ReadUnixText(bool on);

// Opens the named file at start-up, before the program's logic may end the program
// for another reason (no terminal), and writes why it cannot be shown, if so:
// "NAME: reason" on standard error; standard input that the caller closed is such a
// file ("standard input: Bad file descriptor"). A named pipe is only looked at here:
// its open, which waits for a writer, comes when the program opens the file. False,
// with nothing written and nothing kept open, when the file is a terminal: its text
// would be what the keyboard types, which the pager reads as keys.
bool CheckNamedFile();


}  // namespace lnx
