// SPDX-License-Identifier: MIT
// The one loop that writes a whole buffer (see write_all.h).
#include <unistd.h>

#include <cerrno>


namespace lnx {

bool WriteAll(int fd, const void* bytes, size_t length) {
  int saved = errno;
  const char* next = static_cast<const char*>(bytes);
  while (length > 0) {
    ssize_t n = write(fd, next, length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      // A write that takes nothing would take nothing again: the descriptor has no
      // room, as when a disk is full.
      errno = ENOSPC;
      return false;
    }
    next += n;
    length -= size_t(n);
  }
  errno = saved;
  return true;
}

}  // namespace lnx
