// MS-DOS services on Linux that need no terminal: the version, standard output, the
// command tail and the files. The keyboard services live with the terminal.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/dos_services.h"
#include "platform/linux/process.h"
#include "platform/memory.h"

namespace {

constexpr int kMaxHandles = 8;
int handles[kMaxHandles];
int handleCount = 0;

// Writes all of `length` bytes, retrying short writes and interruptions.
void WriteAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    ssize_t n = write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    length -= size_t(n);
  }
}

}  // namespace

// Linux is no DOS 1: the version check always passes.
u8 GetDosVersion() { return 5; }

void WriteText(const char* text, u16 length) { WriteAll(STDOUT_FILENO, text, length); }

// The arguments joined by single blanks, cut at 127 bytes as a DOS command tail is.
u8 CommandTail(char tail[128]) {
  u8 length = 0;
  for (int i = 1; i < lnx::ArgumentCount(); ++i) {
    const char* arg = lnx::Arguments()[i];
    if (i > 1 && length < 127) tail[length++] = ' ';
    for (; *arg && length < 127; ++arg) tail[length++] = *arg;
  }
  return length;
}

// Regular files, FIFOs and character devices open read-only; a directory, anything
// else, or an empty name is a failure.
bool OpenFile(const char* name, u8 length, u16* handle) {
  if (length == 0 || handleCount == kMaxHandles) return false;
  char path[256];
  std::memcpy(path, name, length);
  path[length] = 0;
  if (std::strlen(path) != length) return false;  // a NUL inside the name
  // A named pipe is opened as cat opens it: the open waits for a writer, so that a
  // pipe fed later is read whole rather than taken for an empty file. A break ends
  // the wait (the terminal backend handles the signals from before the load on).
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) {
    close(fd);
    return false;
  }
  handles[handleCount] = fd;
  *handle = u16(5 + handleCount++);
  return true;
}

// One logical read: loops until `count` bytes are in or the file ends, so pipes and
// devices fill the buffer as a disk file would. A read error ends the read with what
// arrived before it.
u16 ReadFile(u16 handle, u16 count, u16 offset) {
  int index = int(handle) - 5;
  if (index < 0 || index >= handleCount) return 0;
  u32 got = 0;
  u32 room = 65536u - offset;
  u32 want = count < room ? count : room;
  u8* buffer = lnx::TextBufferFrom(offset);  // the read goes straight into the buffer
  while (got < want) {
    ssize_t n = read(handles[index], buffer + got, want - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += u32(n);
  }
  return u16(got);
}
