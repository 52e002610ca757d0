// SPDX-License-Identifier: MIT
// A file that the player writes whole (a WAV or a MIDI file, the listing of the
// notes), or standard output for "-": created, written and checked against the
// length counted ahead. A failure ends the program with one line ("cannot create
// 'NAME': reason", "cannot write 'NAME': reason", "cannot write standard output:
// reason"), or quietly by SIGPIPE when the reader of standard output has gone away.
//
// A file written by name is whole or not there. It is written under a temporary
// name beside the name it is to take (".NAME.XXXXXX" in the same directory, created
// anew, with the permissions a new file gets under the umask) and renamed to its
// name once it is complete and on the disk. At every other end of the program (a
// failure, a signal that ends it) the temporary file is removed, and a file that was
// at the name before is left as it was. That file, when there is one, is replaced
// as an editor that saves by renaming replaces it: the new one takes its permission
// bits (and its owner and group where the program may give them); a symbolic link at
// the name stays a link, and the file it leads to is replaced, or made where the
// link leads nowhere; other hard links of the old file keep its old contents. An
// old file that the user may not write is refused, as opening it for writing would
// be, though its directory would let it be replaced; a directory in which no file
// may be made refuses a file by name, also one that is there. A name that is no
// regular file (a device such as /dev/null, a named pipe), or that leads through an
// open descriptor (/dev/stdout, /proc/self/fd/N), is written in place, as it comes.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace audio {

struct OutputFile {
  int fd = -1;               // -1 when closed, or after a failure
  const char* name = nullptr;
  uint64_t written = 0;      // bytes so far
};

// Creates `path` (see above), or takes standard output for "-".
void CreateOutputFile(OutputFile& file, const char* path);
void WriteOutputFile(OutputFile& file, const void* bytes, size_t count);
// Completes the file: when it holds the `expected` bytes counted ahead, it is
// flushed to the disk and takes its name (standard output stays open); otherwise
// the program fails. Does nothing for a file closed already.
void CloseOutputFile(OutputFile& file, uint64_t expected);

}  // namespace audio
