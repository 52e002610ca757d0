// SPDX-License-Identifier: MIT
// The terminal session: the controlling terminal (/dev/tty, not standard output, so
// that `pager FILE > log` still shows the file), opened and described once at
// start-up; taking it over and giving it back; the signals that end, stop and resize
// the program; the wait for bytes from the keyboard.
#pragma once

#include "platform/linux/keys/keys.h"
#include "platform/linux/screen_writer/terminfo.h"
#include "platform/types.h"

namespace lnx {

// Opens /dev/tty and reads its description, without writing anything to it; ends the
// program with a message when there is no terminal or it is too small. Called once,
// before anything else of the session.
void OpenTerminal();

const TerminalFacts& Facts();
const KeyTable& TerminalKeys();

// The terminal's size now.
int TerminalRows();
int TerminalColumns();

// Takes the terminal over: keyboard modes (no echo, no line editing, no flow
// control, Enter as CR, no CR added to line feeds, but Ctrl-C, Ctrl-\ and Ctrl-Z as
// signals). The questions to the terminal (the state of the modes the session
// changes, the keyboard protocol, the device attributes) are in `*asking`, to be
// sent first with the screen's first bytes, before anything changes a mode; the
// keypad's application mode and alternate scroll (the mouse wheel as cursor keys)
// are in `*modes`, to be sent with them once the screen is taken over.
void TakeOverTerminal(const char** asking, int* askingLength, const char** modes, int* length);
bool TerminalTakenOver();

// The keyboard modes of TakeOverTerminal, as they are now.
void TerminalModes(const char** modes, int* length);

// A resize or a return from suspension happened since the last call: the screen is
// to be repainted in full.
bool TakeRepaintRequest();

// Writes bytes to the terminal. Signals that write to the terminal themselves wait
// until the bytes are out, so that theirs never land inside an escape sequence.
void WriteToTerminal(const char* bytes, int length);

// Whether the cursor is hidden; taking the terminal again after a suspension hides
// it again.
void NoteCursorHidden(bool hidden);

// Waits up to `timeoutMs` milliseconds (-1: as long as it takes) for bytes from the
// keyboard and stores up to `room` of them. Returns how many arrived, 0 when the time
// ran out, kRepaintWanted when a resize or a return from suspension came first.
constexpr int kRepaintWanted = -1;
int ReadTerminalBytes(u8* buffer, int room, int timeoutMs);

// The monotonic clock, in microseconds.
long long MonotonicMicroseconds();

// Whether the terminal sends its keys by the progressive keyboard protocol's
// "disambiguate" flag, which the session turned on: the Esc key is then ESC [ 27 u.
bool KeyboardProtocolOn();

// An answer of the terminal (KeyKind::kReply, `length` bytes) to the session's
// questions: it decides how the terminal is left and turns the keyboard protocol on.
// Answers after the device attributes', or to nothing asked, are dropped.
void NoteTerminalReply(const u8* bytes, int length);

// A key that the terminal's line discipline would have made a signal, had it come as
// its byte (the terminal's interrupt, quit or suspend character, Ctrl-C, Ctrl-\ and
// Ctrl-Z), but that came as a sequence of the keyboard protocol: the signal goes to
// the terminal's foreground processes as the line discipline sends it. Whether
// `byte` was such a key.
bool SignalKey(u8 byte);

}  // namespace lnx
