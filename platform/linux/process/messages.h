// SPDX-License-Identifier: MIT
// The programs' messages on standard error: one line each, with the program's name.
#pragma once

#include <initializer_list>

namespace lnx {

// Writes one line to standard error: the program's name, ": " and the parts, whole
// at any length (in one write up to 512 bytes). Texts from outside go in quoted
// (quote.h).
void Say(std::initializer_list<const char*> parts);

// Writes a one-line error (the program's name, ": " and the parts, as Say does) to standard error
// and ends with code 1, after the end steps.
[[noreturn]] void Fail(std::initializer_list<const char*> parts);
[[noreturn]] void Fail(const char* message);

// `count` with a comma between thousands (65,535) in `text`, which it returns.
const char* Thousands(unsigned long long count, char (&text)[32]);

}  // namespace lnx
