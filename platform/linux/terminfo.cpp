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

#include "platform/linux/terminfo.h"

namespace lnx {
namespace {

// A string capability by name, or null when the terminal has none.
const char* StringCapability(const char* name) {
  char* value = tigetstr(name);
  return value == nullptr || value == reinterpret_cast<char*>(-1) ? nullptr : value;
}

// ---- The key capabilities, by name ---------------------------------------------
//
// The key table asks for some 160 key capabilities by name, most of them extended
// ones (kUP5 and the like), which tigetstr finds by comparing the name with every
// extended name of the description in turn. So the key capabilities that the
// description has, standard and extended, are put once into a hash table by name.
// The description's structure is read as term.h lays it out for reading.

// Slots of the table: a power of two, more than twice the key capabilities of the
// largest descriptions (about 160 standard ones and a few hundred extended ones).
constexpr u32 kKeySlots = 1024;
static_assert((kKeySlots & (kKeySlots - 1)) == 0);

struct NamedString {
  const char* name;  // null: a free slot
  const char* value;
};

struct KeyNames {
  NamedString slots[kKeySlots];
  u32 count;
};
KeyNames keyNames;

u32 NameHash(const char* name) {
  u32 hash = 2166136261u;
  for (const char* p = name; *p; ++p) hash = (hash ^ u8(*p)) * 16777619u;
  return hash;
}

// Enters a key capability; the first of a name stays (the standard one).
void AddKeyName(const char* name, const char* value) {
  if (name == nullptr || name[0] != 'k' || value == nullptr || value == reinterpret_cast<char*>(-1)) return;
  if (keyNames.count >= kKeySlots / 2) return;
  for (u32 i = NameHash(name);; ++i) {
    NamedString& slot = keyNames.slots[i & (kKeySlots - 1)];
    if (slot.name == nullptr) {
      slot = {name, value};
      ++keyNames.count;
      return;
    }
    if (std::strcmp(slot.name, name) == 0) return;
  }
}

void ListKeyNames() {
  const TERMTYPE& type = *reinterpret_cast<const TERMTYPE*>(cur_term);
  if (keyNames.count > 0) keyNames = {};  // a description read before
  int standard = type.num_Strings - type.ext_Strings;
  for (int i = 0; i < standard && i < STRCOUNT; ++i) AddKeyName(strnames[i], type.Strings[i]);
  for (int i = 0; i < type.ext_Strings; ++i) {
    AddKeyName(type.ext_Names[type.ext_Booleans + type.ext_Numbers + i], type.Strings[standard + i]);
  }
}

const char* KeyCapability(const char* name) {
  for (u32 i = NameHash(name);; ++i) {
    const NamedString& slot = keyNames.slots[i & (kKeySlots - 1)];
    if (slot.name == nullptr) return nullptr;
    if (std::strcmp(slot.name, name) == 0) return slot.value;
  }
}

bool Flag(const char* name) { return tigetflag(name) > 0; }

}  // namespace

bool ReadTerminalDescription(int fd, TerminalFacts* facts, KeyTable* keys) {
  int error = 0;
  if (setupterm(nullptr, fd, &error) != OK) return false;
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

  ListKeyNames();
  BuildKeyTable(keys, KeyCapability);
  return true;
}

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
