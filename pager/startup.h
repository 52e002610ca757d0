// SPDX-License-Identifier: MIT
// The pager's start-up: the top of the program, above every other part of pager/.
#pragma once

// The whole run: version check, display set-up, memory layout, the file loaded and
// shown, then the key loop.
[[noreturn]] void StartPager();
