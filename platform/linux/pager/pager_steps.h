// SPDX-License-Identifier: MIT
// The pager's own steps at its start: its command line, and the file it shows, which
// the DOS file services behind the logic then open and read.
#pragma once

#include "platform/types.h"

namespace lnx {

// Reads the options, answers --help and --version, ends the program on a usage
// error, and names the file for the command tail (command_line.cpp).
void ReadPagerCommandLine(int argc, char** argv);

// The file that the pager shows, as the command line named it.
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
