// SPDX-License-Identifier: MIT
// A file that the player writes whole (a WAV or a MIDI file, the listing of the
// notes), or standard output for "-": created, written and checked against the
// length counted ahead. A failure ends the program with one line ("cannot create
// 'NAME': reason", "cannot write 'NAME': reason", "cannot write standard output:
// reason"), or quietly by SIGPIPE when the reader of standard output has gone away.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace audio {

struct OutputFile {
  int fd = -1;               // -1 when closed, or after a failure
  const char* name = nullptr;
  uint64_t written = 0;      // bytes so far
};

// Creates (or truncates) `path`, or takes standard output for "-".
void CreateOutputFile(OutputFile& file, const char* path);
void WriteOutputFile(OutputFile& file, const void* bytes, size_t count);
// Closes the file (standard output stays open); fails when it does not hold the
// `expected` bytes counted ahead. Does nothing for a file closed already.
void CloseOutputFile(OutputFile& file, uint64_t expected);

}  // namespace audio
