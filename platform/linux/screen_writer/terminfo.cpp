// SPDX-License-Identifier: MIT
// The terminal description: whether the terminal has colours, its size when the
// device does not tell, its key sequences, and the capabilities that the screen
// writer builds its output from. The description is loaded once and stays loaded.
//
// This is the one file that includes <term.h>, which defines a macro for the name of
// every terminal capability (lines, columns and many more); kept apart so that those
// macros cannot meet the names of the rest of the backend.
#include <curses.h>
#include <term.h>

#include <cstring>

#include "platform/linux/screen_writer/terminfo.h"

namespace lnx {
namespace {

// A string capability by name, or null when the terminal has none; the key
// capabilities too, standard and extended ones (kUP5 and the like) alike.
const char* StringCapability(const char* name) {
  char* value = tigetstr(name);
  return value == nullptr || value == reinterpret_cast<char*>(-1) ? nullptr : value;
}

bool Flag(const char* name) { return tigetflag(name) > 0; }

// The colours, whether the cursor can be placed anywhere, the size, and the flags of
// how the screen behaves.
void ReadColoursAndFlags(TerminalFacts* facts) {
  facts->colourCount = tigetnum("colors");
  facts->pairCount = tigetnum("pairs");
  const char* setaf = StringCapability("setaf");
  const char* setab = StringCapability("setab");
  const char* setf = StringCapability("setf");
  const char* setb = StringCapability("setb");
  facts->setsColours = (setaf && setab) || (setf && setb);
  facts->pcColourOrder = !(setaf && setab) && setf && setb;
  facts->foreground = facts->pcColourOrder ? setf : setaf;
  facts->background = facts->pcColourOrder ? setb : setab;
  facts->placesCursor = StringCapability("cup") != nullptr;
  facts->rowCount = tigetnum("lines");
  facts->columnCount = tigetnum("cols");

  facts->backColourErase = Flag("bce");
  facts->autoMargins = Flag("am");
  facts->eatsNewline = Flag("xenl");
  facts->memoryAbove = Flag("da");
  facts->memoryBelow = Flag("db");
}

// The strings of the screen and its modes, and of the cursor's motions.
void ReadScreenAndMotions(TerminalFacts* facts) {
  facts->enterAlternate = StringCapability("smcup");
  facts->leaveAlternate = StringCapability("rmcup");
  facts->keypadOn = StringCapability("smkx");
  facts->keypadOff = StringCapability("rmkx");
  facts->cursorHidden = StringCapability("civis");
  facts->cursorNormal = StringCapability("cnorm");
  facts->clearScreen = StringCapability("clear");
  facts->scrollRegion = StringCapability("csr");
  facts->moveTo = StringCapability("cup");
  facts->home = StringCapability("home");
  facts->rowTo = StringCapability("vpa");
  facts->columnTo = StringCapability("hpa");
  facts->right = StringCapability("cuf");
  facts->left = StringCapability("cub");
  facts->up = StringCapability("cuu");
  facts->down = StringCapability("cud");
  facts->down1 = StringCapability("cud1");
  facts->carriageReturn = StringCapability("cr");
}

// The strings that change the screen, and those of the attributes (the colours' are
// read with the colours).
void ReadChangesAndAttributes(TerminalFacts* facts) {
  facts->eraseToEnd = StringCapability("el");
  facts->repeatLast = StringCapability("rep");
  facts->deleteLine = StringCapability("dl1");
  facts->deleteLines = StringCapability("dl");
  facts->insertLine = StringCapability("il1");
  facts->insertLines = StringCapability("il");
  facts->attributesOff = StringCapability("sgr0");
  facts->coloursOff = StringCapability("op");
  facts->bold = StringCapability("bold");
  facts->blink = StringCapability("blink");
  facts->reverse = StringCapability("rev");
  facts->underline = StringCapability("smul");
}

}  // namespace

bool ReadTerminalDescription(int fd, TerminalFacts* facts) {
  int error = 0;
  if (setupterm(nullptr, fd, &error) != OK) return false;
  ReadColoursAndFlags(facts);
  ReadScreenAndMotions(facts);
  ReadChangesAndAttributes(facts);
  return true;
}

void ReadKeyCapabilities(KeyTable* keys) { BuildKeyTable(keys, StringCapability); }

const char* FillCapability(const char* capability, int first, int second) {
  return tiparm(capability, first, second);
}

int CopyCapability(char* buffer, int room, const char* capability) {
  if (capability == nullptr) return -1;
  int length = 0;
  for (const char* p = capability; *p; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end != nullptr) {
        p = end;
        continue;
      }
    }
    if (length == room) return -1;
    buffer[length++] = *p;
  }
  return length;
}

void AppendCapability(char* buffer, int size, int* length, const char* capability) {
  int n = CopyCapability(buffer + *length, size - 1 - *length, capability);
  if (n > 0) *length += n;
}

}  // namespace lnx
