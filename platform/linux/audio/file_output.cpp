// SPDX-License-Identifier: MIT
// The player's output files (see file_output.h).
#include "platform/linux/audio/file_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/process.h"
#include "platform/linux/quote.h"

namespace audio {
namespace {

// "cannot write 'NAME': reason" (the name is "standard output" for "-"); a pipe
// whose reader has gone away ends the program by SIGPIPE instead, as a filter ends.
[[noreturn]] void FailWriting(OutputFile& file, const char* what, int error) {
  file.fd = -1;  // nothing more to finish
  lnx::EndIfReaderGone(error);
  const char* name = std::strcmp(file.name, "-") == 0 ? "standard output" : lnx::Quoted(file.name, lnx::QuoteStyle::kAlways);
  lnx::Fail({"cannot ", what, " ", name, ": ", std::strerror(error)});
}

}  // namespace

void CreateOutputFile(OutputFile& file, const char* path) {
  file.name = path;
  file.written = 0;
  file.fd = std::strcmp(path, "-") == 0 ? STDOUT_FILENO : open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (file.fd < 0) FailWriting(file, "create", errno);
}

void WriteOutputFile(OutputFile& file, const void* bytes, size_t count) {
  if (!lnx::WriteAll(file.fd, bytes, count)) FailWriting(file, "write", errno);
  file.written += count;
}

void CloseOutputFile(OutputFile& file, uint64_t expected) {
  if (file.fd < 0) return;
  int fd = file.fd;
  file.fd = -1;
  if (file.written != expected) lnx::Fail("the render did not have the length counted ahead");
  if (fd != STDOUT_FILENO && close(fd) != 0) FailWriting(file, "write", errno);
}

}  // namespace audio
