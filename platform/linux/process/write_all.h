// SPDX-License-Identifier: MIT
// The one loop that writes a whole buffer.
#pragma once

#include <stddef.h>

namespace lnx {

// Writes all `length` bytes at `bytes` to `fd`: after a short write
// it goes on with the rest, and a write interrupted by a signal (EINTR) is made
// again. True when every byte was written, and errno is then as it was before the
// call. False at the first other failure, with errno saying why: the write's own
// error (EPIPE, ENOSPC, EIO, EAGAIN for a non-blocking descriptor that is full, ...),
// or ENOSPC for a write that took no byte at all, which would never end if made
// again. Calls nothing but write(2): a signal handler may use it.
bool WriteAll(int fd, const void* bytes, size_t length);

}  // namespace lnx
