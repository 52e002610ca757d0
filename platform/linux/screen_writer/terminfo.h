// SPDX-License-Identifier: MIT
// The terminal description (terminfo) as the rest of the backend uses it: the facts
// that decide the display kind, the capabilities the screen writer builds its bytes
// from, and the plain handling of capability strings.
#pragma once

#include "platform/linux/keys/keys.h"
#include "platform/types.h"

namespace lnx {

// What the pager needs to know of the terminal, from its description. A string is
// null where the terminal has no such capability; the strings stay valid for the
// whole run, since the description stays loaded.
struct TerminalFacts {
  int colourCount;   // colours the terminal can show (-1 or 0 when it has none)
  int pairCount;     // colour pairs it can hold at once
  bool setsColours;  // it can set foreground and background colours
  bool placesCursor;  // it can move the cursor to any cell
  int rowCount;      // size from the description, for when the device does not say
  int columnCount;

  bool backColourErase;  // bce: erased cells take the current background colour
  bool autoMargins;      // am: writing the last column moves the cursor on
  bool eatsNewline;      // xenl: ... but only at the next character
  bool memoryAbove;      // da, db: lines scrolled off may come back
  bool memoryBelow;

  // Screen and modes.
  const char* enterAlternate;  // smcup
  const char* leaveAlternate;  // rmcup
  const char* keypadOn;        // smkx
  const char* keypadOff;       // rmkx
  const char* cursorHidden;    // civis
  const char* cursorNormal;    // cnorm
  const char* clearScreen;     // clear: the whole screen blank, cursor at home
  const char* scrollRegion;    // csr(top, bottom)
  // Cursor motion.
  const char* moveTo;          // cup(row, column)
  const char* home;            // home: to the top left
  const char* rowTo;           // vpa(row)
  const char* columnTo;        // hpa(column)
  const char* right;           // cuf(count)
  const char* left;            // cub(count)
  const char* up;              // cuu(count)
  const char* down;            // cud(count)
  const char* down1;           // cud1
  const char* carriageReturn;  // cr
  // Changing the screen.
  const char* eraseToEnd;      // el: blank from the cursor to the end of the row
  const char* repeatLast;      // rep(character, count)
  const char* deleteLine;      // dl1
  const char* deleteLines;     // dl(count)
  const char* insertLine;      // il1
  const char* insertLines;     // il(count)
  // Attributes and colours.
  const char* attributesOff;   // sgr0
  const char* coloursOff;      // op
  const char* bold;            // bold
  const char* blink;           // blink
  const char* reverse;         // rev
  const char* underline;       // smul
  const char* foreground;      // setaf(colour), or setf
  const char* background;      // setab(colour), or setb
  bool pcColourOrder;          // the colours are setf/setb's, in the PC's order
};

// Loads the description of the terminal that TERM names, for the terminal on `fd`,
// and fills `facts`. Writes nothing to the terminal and leaves its modes alone.
// False when TERM is unset or unknown.
bool ReadTerminalDescription(int fd, TerminalFacts* facts);

// Fills the key table from the description that ReadTerminalDescription loaded.
void ReadKeyCapabilities(KeyTable* keys);

// A parameterised capability with its parameters filled in (at most two are used).
const char* FillCapability(const char* capability, int first, int second = 0);

// Copies a capability into `buffer` without its padding ($<...>), which only matters
// to terminals on slow serial lines. Returns the count of bytes, or -1 when the
// capability is missing or does not fit.
int CopyCapability(char* buffer, int room, const char* capability);

// Appends a capability to a byte buffer of `size` bytes, without its padding.
void AppendCapability(char* buffer, int size, int* length, const char* capability);

}  // namespace lnx
