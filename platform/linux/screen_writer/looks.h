// SPDX-License-Identifier: MIT
// Looks: how each of the PC's 256 attribute bytes is drawn on the terminal (its
// colours, or on a terminal without colours the monochrome adapter's renditions),
// and the bytes that change the terminal from one look to another.
#pragma once

#include "platform/linux/screen_writer/terminfo.h"
#include "platform/types.h"

namespace lnx {

// Looks 0-255 are the attribute bytes'; then the terminal's own colours without
// attributes (what the screen shows around the grid), and a look not known (after a
// suspension).
constexpr int kLookDefault = 256;
constexpr int kLookUnknown = 257;
constexpr int kLooks = 258;

// The most bytes one change of look takes.
constexpr int kLookBytesRoom = 384;

// How a look is drawn. Colours are the terminal's numbers, -1 for its own.
struct Look {
  short foreground;
  short background;
  bool bold;
  bool blink;
  bool reverse;
  bool underline;
  bool invisible;  // the character is not shown (monochrome 00h and the like)
  bool erasable;   // a cell erased while this look is set shows as its blank
};

// Decides the looks for the terminal `facts` describes: the colour display's or,
// with `mono`, the monochrome adapter's. The facts must stay valid.
void PrepareLooks(const TerminalFacts& facts, bool mono);

const Look& LookOf(int look);

// Whether looks are set by one combined ANSI rendition (ESC [ 0;5;34;47 m) rather
// than capability by capability.
bool CombinedRenditions();

// The bytes that change the terminal from look `from` to look `to`, into `buffer`
// (room for kLookBytesRoom); returns their count.
int LookBytes(int from, int to, char* buffer);

}  // namespace lnx
