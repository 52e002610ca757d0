// SPDX-License-Identifier: MIT
// The reading of Unix text (the Linux pager's -u, the browser's "Unix text"): a lone
// LF, one that does not stand directly behind a CR, becomes a CR as the file is read,
// so that it ends a line as a CR does. One byte for one byte: every offset in the
// text stays where it was.
#pragma once

#include "platform/types.h"

// Changes the lone LFs among `length` bytes into CRs, in place. `previous` is the
// byte as read in front of bytes[0] (0 at the start of the file), so that a text
// read in pieces changes as if it were read whole. Returns the last byte as read,
// for the next piece.
inline u8 LoneLineFeedsToCR(u8* bytes, u32 length, u8 previous) {
  for (u32 i = 0; i < length; ++i) {
    u8 read = bytes[i];
    if (read == '\n' && previous != '\r') bytes[i] = '\r';
    previous = read;
  }
  return previous;
}
