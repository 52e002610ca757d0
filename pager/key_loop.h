// SPDX-License-Identifier: MIT
// The key loop: the pager's main loop, which moves the view (pager/page.h).
#pragma once

#include "platform/pc.h"
#include "platform/types.h"

// Reads keys and acts on them until Esc (Quit) or a break ends the program.
[[noreturn]] void RunKeyLoop();
