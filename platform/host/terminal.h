// What the parts of the Linux terminal backend share: the terminal device with its
// description, the model of video memory, and the wait for bytes from the keyboard.
// The screen side lives in terminal.cpp, the keyboard side in keyboard.cpp, and the
// reading of the terminal description in terminfo.cpp.
#pragma once

#include "platform/host/keys.h"
#include "platform/types.h"

namespace host {

// ---- terminfo.cpp --------------------------------------------------------------

// What the pager needs to know of the terminal before it takes it over.
struct TerminalFacts {
  int colourCount;   // colours the terminal can show (-1 or 0 when it has none)
  int pairCount;     // colour pairs it can hold at once
  bool setsColours;  // it can set foreground and background colours
  bool placesCursor;  // it can move the cursor to any cell (curses needs that)
  int rowCount;      // size from the description, for when the device does not say
  int columnCount;
};

// Loads the description of the terminal that TERM names, for the terminal on `fd`,
// fills `facts` and the key table, and unloads it again. Writes nothing to the
// terminal and leaves its modes alone. False when TERM is unset or unknown.
bool ReadTerminalDescription(int fd, TerminalFacts* facts, KeyTable* keys);

// ---- terminal.cpp --------------------------------------------------------------

// Opens /dev/tty and decides the display kind on the first call; ends the program
// with a message when there is no terminal or it is too small.
void ProbeTerminal();

// The keys of the terminal's description.
const KeyTable& TerminalKeys();

// Makes the terminal show the visible video memory and the cursor, writing only the
// cells that changed since the last time. Takes the terminal over on its first call.
void ShowScreen();

// Waits up to `timeoutMs` milliseconds (-1: as long as it takes) for bytes from the
// keyboard and stores up to `room` of them. Returns how many arrived, 0 when the time
// ran out. Resizes and returns from suspension are repainted meanwhile.
int ReadTerminalBytes(u8* buffer, int room, int timeoutMs);

// Drops every byte the keyboard has sent that has not been read yet.
void DiscardTerminalInput();

// The echo of line input, into video memory at the cursor, as DOS echoes: a
// character takes the cell at the cursor (keeping its attribute) and moves the cursor
// right; a rubout moves it left and blanks that cell.
void EchoCharacter(u8 character);
void EchoRubout();

}  // namespace host
