// SPDX-License-Identifier: MIT
// The keyboard services of MS-DOS on the Linux terminal: ReadKey (INT 21h function
// 08h) and ReadLine (function 0Ch with 0Ah), over the key decoder.
//
// Bytes from the terminal wait in a small buffer until they make a whole key. An Esc
// is the Esc key when nothing follows it within the escape delay; when bytes follow,
// it begins an escape sequence, which is either a key or dropped. Ctrl-C is no byte
// here: the terminal sends it as SIGINT, which ends the program
// (session_signals.cpp); with the keyboard protocol it comes as a sequence, and the
// backend sends the signal.
//
// How long the rest of a key is waited for depends on how its first byte came. A
// person presses Esc after a pause, and the terminal sends each key in one write, so
// a lone Esc after a pause waits the short delay (15 ms, or ESCDELAY) and is then the
// Esc key. But an Esc that came directly behind other input (in the same read, while
// the pager was busy, or less than 15 ms after the key before it) is the start of a
// key whose sequence a burst of input (a paste, a key macro, a slow link) cut in two:
// it waits the long delay (300 ms, see EscapeDelaysFor), and so does every other key
// already begun; once that has passed it is the Esc key all the same.
#include <cstdlib>
#include <cstring>

#include "platform/dos_services.h"
#include "platform/linux/terminal/frame.h"
#include "platform/linux/keys/keys.h"
#include "platform/linux/terminal/session.h"
#include "platform/linux/terminal/video_memory.h"
#include "platform/pc.h"

namespace lnx {
namespace {

// Room for a paste's worth of bytes between two keys taken.
constexpr int kPendingSize = 512;

// A read that ends within this time of its start found its bytes waiting: they came
// while the pager worked on the keys before them.
constexpr long long kWaitingMicroseconds = 1000;

// Bytes that come less than this after a key come with no pause behind it: no one
// presses Esc that soon after another key.
constexpr long long kPauseMicroseconds = 15000;


// Ctrl-L, which no key of the program's uses: the screen is painted anew from what
// the program shows (something else may have written to the terminal), and the key
// goes no further.
constexpr u8 kRepaintKey = 0x0C;

struct Keyboard {
  u8 pending[kPendingSize];  // bytes read from the terminal, not yet taken as keys
  int count;
  int scanCode;  // the scan code ReadKey gives at its next call, or -1
  // Whether the first pending byte came directly behind other input; when it came;
  // when the last key taken came (an answer of the terminal is no key). Times are
  // microseconds of the monotonic clock.
  bool frontBehind;
  long long frontArrival;
  long long lastKeyArrival;
  bool delaysKnown;
  EscapeDelays delays;
};
Keyboard keyboard = {{}, 0, -1, false, 0, 0, false, {}};

const EscapeDelays& Delays() {
  if (!keyboard.delaysKnown) {
    keyboard.delays = EscapeDelaysFor(std::getenv("ESCDELAY"));
    keyboard.delaysKnown = true;
  }
  return keyboard.delays;
}

// Takes the key at the front. The bytes behind a key came with it or after it,
// without a pause long enough to matter; those behind an answer of the terminal
// count as coming behind the last key only if they came soon after it.
void Take(const DecodedKey& key) {
  int length = key.length < keyboard.count ? key.length : keyboard.count;
  keyboard.count -= length;
  std::memmove(keyboard.pending, keyboard.pending + length, size_t(keyboard.count));
  bool wasKey = key.kind != KeyKind::kReply;
  if (wasKey) keyboard.lastKeyArrival = keyboard.frontArrival;
  if (length > 0 && keyboard.count > 0) {
    keyboard.frontBehind = wasKey || keyboard.frontArrival - keyboard.lastKeyArrival < kPauseMicroseconds;
  }
}

// How long the unfinished key at the front waits for the rest of its bytes: the
// short delay for a lone Esc after a pause, which may be the Esc key, the long one
// for all else (see above). With the keyboard protocol on, the Esc key comes as a
// sequence of its own, so a lone Esc is always the start of another.
int WaitForTheRest() {
  bool maybeEscKey = keyboard.count == 1 && keyboard.pending[0] == kKeyEsc && !keyboard.frontBehind;
  return maybeEscKey && !KeyboardProtocolOn() ? Delays().shortMs : Delays().longMs;
}

// What the backend does itself with a key it took, rather than handing it on: an
// answer of the terminal (passed to the session before it is taken), Ctrl-L, and
// the keys that the keyboard protocol sends as sequences but the line discipline
// would have made signals (Ctrl-C and its kin). Whether the key was one of those.
bool TakenHere(const DecodedKey& key) {
  if (key.kind == KeyKind::kReply) return true;
  if (key.kind != KeyKind::kByte) return false;
  if (key.value == kRepaintKey) {
    RepaintFrame();
    return true;
  }
  return key.length > 1 && SignalKey(key.value);
}

// An answer of the terminal directly behind an Esc at the front (the Esc key pressed
// just as the answer came) is taken out from behind it and passed to the session, so
// that the Esc goes on as a key and the answer is not lost when that key ends the
// program. Whether there was one.
bool TookAnswerBehindEsc() {
  if (keyboard.count < 2 || keyboard.pending[0] != kKeyEsc) return false;
  const u8* behind = keyboard.pending + 1;
  DecodedKey key = DecodeKey(TerminalKeys(), behind, keyboard.count - 1, false);
  if (key.kind != KeyKind::kReply) return false;
  NoteTerminalReply(behind, key.length);
  keyboard.count -= key.length;
  std::memmove(keyboard.pending + 1, behind + key.length, size_t(keyboard.count - 1));
  return true;
}

// Waits for the next key and takes its bytes. The screen is shown before every wait
// that has no end.
DecodedKey NextKey() {
  for (;;) {
    if (TookAnswerBehindEsc()) continue;
    if (keyboard.count > 0) {
      bool full = keyboard.count == kPendingSize;
      DecodedKey key = DecodeKey(TerminalKeys(), keyboard.pending, keyboard.count, full);
      if (key.kind != KeyKind::kIncomplete) {
        if (key.kind == KeyKind::kReply) NoteTerminalReply(keyboard.pending, key.length);
        Take(key);
        if (TakenHere(key)) continue;
        return key;
      }
      int more = ReadTerminalBytes(keyboard.pending + keyboard.count, kPendingSize - keyboard.count, WaitForTheRest());
      if (more == kRepaintWanted) {
        ShowFrame();
        continue;
      }
      if (more > 0) {
        keyboard.count += more;
        continue;
      }
      key = DecodeKey(TerminalKeys(), keyboard.pending, keyboard.count, true);
      if (key.kind == KeyKind::kReply) NoteTerminalReply(keyboard.pending, key.length);
      Take(key);
      if (TakenHere(key)) continue;
      return key;
    }
    ShowFrame();
    long long asked = MonotonicMicroseconds();
    int more = ReadTerminalBytes(keyboard.pending, kPendingSize, -1);
    if (more > 0) {
      long long now = MonotonicMicroseconds();
      keyboard.frontBehind = now - asked < kWaitingMicroseconds || now - keyboard.lastKeyArrival < kPauseMicroseconds;
      keyboard.frontArrival = now;
      keyboard.count += more;
    }
  }
}

// A byte that line input takes as a character: printable bytes, Tab, and the control
// codes typed as their glyphs; never CR, which ends the line.
bool IsLineCharacter(const DecodedKey& key) {
  if (key.kind == KeyKind::kGlyph) return key.value != kKeyEnter;
  if (key.kind != KeyKind::kByte) return false;
  return key.value == kKeyTab || (key.value >= 0x20 && key.value != kKeyDelete);
}

}  // namespace
}  // namespace lnx

u8 ReadKey() {
  using namespace lnx;
  if (keyboard.scanCode >= 0) {
    u8 scanCode = u8(keyboard.scanCode);
    keyboard.scanCode = -1;
    return scanCode;
  }
  for (;;) {
    DecodedKey key = NextKey();
    if (key.kind == KeyKind::kByte) return key.value;
    if (key.kind == KeyKind::kExtended) {
      keyboard.scanCode = key.value;
      return 0x00;
    }
    // Bytes that are no key: wait for the next.
  }
}

// Line input: characters are echoed at the cursor until Enter. Backspace (or Delete, which many terminals send for it) takes
// the last character back; a character beyond capacity - 1 is refused; keys that are
// no characters (cursor and function keys, Esc) are ignored.
void ReadLine(LineBuffer* line) {
  using namespace lnx;
  u8 limit = line->capacity == 0 ? 0 : u8(line->capacity - 1);
  if (limit > kLineTextRoom) limit = kLineTextRoom;

  // DOS drops the keys typed ahead, those typed before the prompt. Here every key
  // typed before the one that called for the line input was read already, so the
  // bytes waiting came with it or after it (a paste, a fast typist): they are the
  // line's text, and only the other half of an extended key is dropped.
  keyboard.scanCode = -1;

  // The echo reaches the terminal whenever the input waits (NextKey shows the
  // screen then), so a paste is echoed in one piece.
  line->count = 0;
  for (;;) {
    DecodedKey key = NextKey();
    if (key.kind == KeyKind::kByte && (key.value == kKeyEnter || key.value == kKeyLineFeed)) {
      line->text[line->count] = kKeyEnter;
      return;
    }
    if (key.kind == KeyKind::kByte && (key.value == kKeyBackspace || key.value == kKeyDelete)) {
      if (line->count > 0) {
        --line->count;
        EchoRubout();
      }
      continue;
    }
    if (!IsLineCharacter(key) || line->count >= limit) continue;
    line->text[line->count++] = key.value;
    EchoCharacter(key.value);
  }
}
