// SPDX-License-Identifier: MIT
// The display's start, before the program's logic runs.
#pragma once

namespace lnx {

// Opens the terminal and decides the display kind from it (80 or 40 columns of
// colour, or monochrome), with nothing written yet: the terminal is taken over at the
// program's first wait for a key.
void StartDisplay();

}  // namespace lnx
