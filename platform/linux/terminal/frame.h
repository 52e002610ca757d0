// SPDX-License-Identifier: MIT
// Showing video memory on the terminal: the grid of columns x 25 cells at the top
// left, cell bytes as the glyphs of code page 437 and attributes as the PC's colours
// (or the monochrome adapter's renditions).
#pragma once

namespace lnx {

// Makes the terminal show the visible video memory and the cursor, writing only what
// changed since the last time. Takes the terminal over on its first call.
void ShowFrame();

// Paints the whole screen again from video memory, the terminal's modes set anew
// (Ctrl-L, for a screen that something else wrote to).
void RepaintFrame();

}  // namespace lnx
