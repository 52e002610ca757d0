// SPDX-License-Identifier: MIT
// The few library functions the code generator calls for copies and fills: the
// browser's modules link no C library.
#include <stddef.h>

#include "platform/types.h"

// This file is compiled without builtins, so that these loops stay loops.
extern "C" {
void* memcpy(void* to, const void* from, size_t count) {
  u8* d = static_cast<u8*>(to);
  const u8* s = static_cast<const u8*>(from);
  while (count--) *d++ = *s++;
  return to;
}

void* memmove(void* to, const void* from, size_t count) {
  u8* d = static_cast<u8*>(to);
  const u8* s = static_cast<const u8*>(from);
  if (d < s) {
    while (count--) *d++ = *s++;
  } else {
    while (count--) d[count] = s[count];
  }
  return to;
}

void* memset(void* to, int value, size_t count) {
  u8* d = static_cast<u8*>(to);
  while (count--) *d++ = u8(value);
  return to;
}
}
