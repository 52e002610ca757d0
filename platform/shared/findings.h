// SPDX-License-Identifier: MIT
// The messages of the interpreter's findings (platform/findings.h): one short, plain
// sentence for each, the same words in the Linux bravolt --check and on the site.
// They are a documented format (man/bravolt.1): scripts and editors may rely on them,
// so they change only with the manual. Where a message names a symbol of the text,
// the backend quotes it as it quotes other texts from outside (the Linux one as a
// shell word). Plain code without the C library: the browser's module links it too.
#pragma once

#include <stddef.h>

#include "platform/finding_kinds.h"

namespace findings {

// Writes `symbol`, one byte of a music string, quoted for a message into `out` (room
// for at least kQuoteRoom bytes) and returns its length; no terminator.
using QuoteSymbol = size_t (*)(u8 symbol, char* out);
constexpr size_t kQuoteRoom = 16;

// Room for the longest message with its quoted symbol, and a terminator.
constexpr size_t kMessageRoom = 96;

// Writes the message of a finding of `kind` with its `value` into `out` (room for
// kMessageRoom bytes), NUL-terminated, and returns its length. A kind that is no
// finding gives "" (0).
size_t Describe(FindingKind kind, u16 value, QuoteSymbol quote, char* out);

}  // namespace findings
