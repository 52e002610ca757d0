// SPDX-License-Identifier: MIT
// MS-DOS services on Linux that need no terminal: the version, standard output and
// the files. The keyboard services live with the terminal.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dos_services.h"
#include "platform/linux/pager/pager_steps.h"
#include "platform/linux/process/end.h"
#include "platform/linux/process/messages.h"
#include "platform/linux/process/process.h"
#include "platform/linux/process/quote.h"
#include "platform/linux/process/write_all.h"
#include "platform/shared/flat_memory.h"
#include "platform/shared/line_ends.h"

namespace {

constexpr int kMaxHandles = 8;
int handles[kMaxHandles];
int handleCount = 0;

}  // namespace

// Linux is no DOS 1: the version check always passes.
u8 GetDosVersion() { return 5; }

// A write that fails is not reported: the DOS service behind it reports none either.
void WriteText(const char* text, u16 length) { lnx::WriteAll(STDOUT_FILENO, text, length); }

// ---- The file named on the command line ------------------------------------------

namespace {

// What the command line named (see NameFile), and what became of opening it.
struct NamedFile {
  bool named = false;
  const char* path = nullptr;  // null: standard input
  char tail[128];
  u8 tailLength = 0;
  int fd = -1;           // opened at start-up
  bool failed = false;   // cannot be shown; the reason is written
  bool deferred = false; // a named pipe, opened when the program asks for it
} namedFile;

bool unixText = false;
u8 lastByteRead[kMaxHandles];

const char* NameForMessage(const char* path) {
  return path == nullptr ? "standard input" : lnx::Quoted(path);
}

// Why a file of this type cannot be shown, or null when it can.
const char* Unshowable(mode_t mode) {
  if (S_ISREG(mode) || S_ISFIFO(mode) || S_ISCHR(mode)) return nullptr;
  if (S_ISDIR(mode)) return std::strerror(EISDIR);
  if (S_ISBLK(mode)) return "Is a block device";
  if (S_ISSOCK(mode)) return "Is a socket";
  return "Is not a file that can be read";
}

// Opens `path` for reading (null: standard input), or writes why not and gives -1.
// A named pipe is opened as cat opens it: the open waits for a writer, so that a pipe
// fed later is read whole rather than taken for an empty file. A break ends the wait
// (its handler ends the program); a signal after which the program goes on, Ctrl-Z
// and fg above all, interrupts it, and the open is made again, as cat's goes on.
int OpenForReading(const char* path) {
  int fd = STDIN_FILENO;
  if (path != nullptr) {
    do {
      fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
  }
  if (fd < 0) {
    lnx::Say({NameForMessage(path), ": ", std::strerror(errno)});
    return -1;
  }
  struct stat st;
  const char* reason = fstat(fd, &st) != 0 ? std::strerror(errno) : Unshowable(st.st_mode);
  if (reason != nullptr) {
    lnx::Say({NameForMessage(path), ": ", reason});
    if (fd != STDIN_FILENO) close(fd);
    return -1;
  }
  return fd;
}

// Whether `name` is what the program's logic takes from the command tail: the tail
// with its leading blanks passed over.
bool IsNameFromTail(const char* name, u8 length) {
  if (length > namedFile.tailLength) return false;
  u8 blanks = u8(namedFile.tailLength - length);
  for (u8 i = 0; i < blanks; ++i) {
    if (namedFile.tail[i] != ' ') return false;
  }
  return std::memcmp(namedFile.tail + blanks, name, length) == 0;
}

// The name each handle was opened by, for messages: the command line's (null for
// standard input) or a copy of the program's own.
const char* handlePaths[kMaxHandles];
char ownPaths[kMaxHandles][256];

bool AddHandle(int fd, const char* path, u16* handle) {
  if (handleCount == kMaxHandles) return false;
  lastByteRead[handleCount] = 0;
  handles[handleCount] = fd;
  handlePaths[handleCount] = path;
  *handle = u16(5 + handleCount++);
  return true;
}

// ---- What the read of the text leaves to say ---------------------------------------

// A read of the text that ended at an error, or that filled the buffer while the file
// went on, is said on standard error at the program's end, once the terminal is given
// back (the screen would hide it before): "NAME: Input/output error", with exit status
// 1, or "NAME: showed the first 65,469 of 1,048,576 bytes" (of a file whose size is
// known), "... of more bytes" (of a pipe, a device, a file that does not say its
// size), status 0. The line is made at the read, since the end may come by a signal.
struct TextReport {
  char* line;
  int length;
  bool failed;  // a read error
  int probe;    // >= 0: the file whose further bytes decide, at the end, whether the
                // text was cut; a read of one byte then tells
};
TextReport textReport = {nullptr, 0, false, -1};

// Whether `fd` has a byte to read now, without waiting. Safe in a signal handler.
bool MoreToRead(int fd) {
  pollfd ready = {fd, POLLIN, 0};
  if (poll(&ready, 1, 0) != 1 || (ready.revents & POLLIN) == 0) return false;
  u8 byte;
  ssize_t n;
  do {
    n = read(fd, &byte, 1);
  } while (n < 0 && errno == EINTR);
  return n > 0;
}

int SayTextReport() {
  if (textReport.line == nullptr) return 0;
  if (textReport.probe >= 0 && !MoreToRead(textReport.probe)) return 0;
  lnx::WriteAll(STDERR_FILENO, textReport.line, size_t(textReport.length));
  return textReport.failed ? 1 : 0;
}

// Makes the report's line: the program's name, the file's, and `what`.
void NoteTextReport(int index, const char* what, bool failed, int probe) {
  const char* name = NameForMessage(handlePaths[index]);
  size_t room = std::strlen(lnx::ProgramName()) + std::strlen(name) + std::strlen(what) + 6;
  char* line = static_cast<char*>(std::malloc(room));
  if (line == nullptr) return;
  int length = std::snprintf(line, room, "%s: %s: %s\n", lnx::ProgramName(), name, what);
  std::free(textReport.line);
  textReport = {line, length, failed, probe};
  lnx::AtLastWords(SayTextReport);
}

void NoteReadError(int index, int error) { NoteTextReport(index, std::strerror(error), true, -1); }

// The read filled the buffer with `shown` bytes: a regular file says whether more
// follows by its size; anything else is asked at the end.
void NoteFullRead(int index, u32 shown) {
  int fd = handles[index];
  char first[32], total[32], what[96];
  struct stat st;
  off_t at = lseek(fd, 0, SEEK_CUR);
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && at >= 0 && st.st_size > at) {
    std::snprintf(what, sizeof what, "showed the first %s of %s bytes", lnx::Thousands(shown, first),
                  lnx::Thousands((unsigned long long)st.st_size, total));
    NoteTextReport(index, what, false, -1);
    return;
  }
  std::snprintf(what, sizeof what, "showed the first %s of more bytes", lnx::Thousands(shown, first));
  NoteTextReport(index, what, false, fd);
}

}  // namespace

void lnx::NameFile(const char* path, const char* tail, u8 tailLength) {
  namedFile.named = true;
  namedFile.path = path;
  if (tailLength > 127) tailLength = 127;
  std::memcpy(namedFile.tail, tail, tailLength);
  namedFile.tailLength = tailLength;
}

void lnx::ReadUnixText(bool on) { unixText = on; }

bool lnx::CheckNamedFile() {
  if (!namedFile.named) return true;
  if (namedFile.path == nullptr && WasClosed(STDIN_FILENO)) {
    // What stands there now is the /dev/null that StartProcess put in its place.
    Say({NameForMessage(nullptr), ": ", std::strerror(EBADF)});
    namedFile.failed = true;
    return true;
  }
  if (namedFile.path != nullptr) {
    struct stat st;
    if (stat(namedFile.path, &st) != 0) {
      Say({NameForMessage(namedFile.path), ": ", std::strerror(errno)});
      namedFile.failed = true;
      return true;
    }
    if (S_ISFIFO(st.st_mode)) {
      namedFile.deferred = true;
      return true;
    }
  }
  namedFile.fd = OpenForReading(namedFile.path);
  namedFile.failed = namedFile.fd < 0;
  if (namedFile.fd >= 0 && isatty(namedFile.fd)) {
    if (namedFile.fd != STDIN_FILENO) close(namedFile.fd);
    namedFile.fd = -1;
    return false;
  }
  return true;
}

// The command tail is put together by the command line's reading (command_line.cpp).

// Regular files, FIFOs and character devices open read-only; a directory, anything
// else, or an empty name is a failure, and standard error says why. The name that
// the program takes from the command tail opens the file the command line named,
// whole, however long its name.
bool OpenFile(const char* name, u8 length, u16* handle) {
  if (handleCount == kMaxHandles) return false;
  if (namedFile.named && IsNameFromTail(name, length)) {
    if (namedFile.failed) return false;
    int fd = namedFile.fd;
    if (fd < 0) fd = OpenForReading(namedFile.path);  // a named pipe, or a second open
    namedFile.fd = -1;
    if (fd < 0) {
      namedFile.failed = true;
      return false;
    }
    return AddHandle(fd, namedFile.path, handle);
  }
  char path[256];
  std::memcpy(path, name, length);
  path[length] = 0;
  if (length == 0 || std::strlen(path) != length) {  // empty, or a NUL inside the name
    lnx::Say({lnx::Quoted(path), ": ", std::strerror(ENOENT)});
    return false;
  }
  int fd = OpenForReading(path);
  if (fd < 0) return false;
  std::memcpy(ownPaths[handleCount], path, size_t(length) + 1);
  return AddHandle(fd, ownPaths[handleCount], handle);
}

// One logical read: loops until `count` bytes are in or the file ends, so pipes and
// devices fill the buffer as a disk file would. A read error ends the read with what
// arrived before it. Reading Unix text, each piece's lone LFs become CRs as it
// arrives, an LF at the start of a piece judged by the last byte of the one before.
// An error, or a read that filled the buffer while the file goes on, is said at the
// end (see TextReport).
u16 ReadFile(u16 handle, u16 count, u16 offset) {
  int index = int(handle) - 5;
  if (index < 0 || index >= handleCount) return 0;
  u32 got = 0;
  u32 room = 65536u - offset;
  u32 want = count < room ? count : room;
  u8* buffer = FlatTextBuffer(offset);  // the read goes straight into the buffer
  int error = 0;
  while (got < want) {
    ssize_t n = read(handles[index], buffer + got, want - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    if (unixText) lastByteRead[index] = LoneLineFeedsToCR(buffer + got, u32(n), lastByteRead[index]);
    got += u32(n);
  }
  if (error != 0) {
    NoteReadError(index, error);
  } else if (got == want && want > 0) {
    NoteFullRead(index, got);
  }
  return u16(got);
}
