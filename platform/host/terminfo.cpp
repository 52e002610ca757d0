// The terminal description, read before the terminal is taken over: whether it has
// colours, its size when the device does not tell, and its key sequences.
//
// This is the one file that includes <term.h>, which defines a macro for the name of
// every terminal capability (lines, columns and many more); kept apart so that those
// macros cannot meet the names of the rest of the backend.
#include <curses.h>
#include <term.h>

#include "platform/host/terminal.h"

namespace host {
namespace {

// A string capability by name, or null when the terminal has none.
const char* StringCapability(const char* name) {
  char* value = tigetstr(name);
  return value == nullptr || value == reinterpret_cast<char*>(-1) ? nullptr : value;
}

}  // namespace

bool ReadTerminalDescription(int fd, TerminalFacts* facts, KeyTable* keys) {
  int error = 0;
  if (setupterm(nullptr, fd, &error) != OK) return false;
  facts->colourCount = tigetnum("colors");
  facts->pairCount = tigetnum("pairs");
  facts->setsColours = (StringCapability("setaf") && StringCapability("setab")) ||
                       (StringCapability("setf") && StringCapability("setb"));
  facts->placesCursor = StringCapability("cup") != nullptr;
  facts->rowCount = tigetnum("lines");
  facts->columnCount = tigetnum("cols");
  BuildKeyTable(keys, StringCapability);
  del_curterm(cur_term);
  return true;
}

}  // namespace host
