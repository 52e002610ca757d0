// SPDX-License-Identifier: MIT
// The keyboard decoder of the Linux backend: turns the bytes a terminal sends for its
// keys into what ReadKey promises, a plain byte or an extended key's PC scan code.
//
// Which byte sequences are keys comes first from the terminal description (terminfo):
// the KeyTable is built from it once. Beside it the decoder knows the forms that
// terminals send whatever TERM says (tmux ESC [ 1 ~ for Home, rxvt ESC [ 7 ~, xterm's
// ESC [ 1 ; 5 H for Ctrl-Home, the CSI u keys of the progressive keyboard protocol),
// wherever the description does not give the sequence to another key. Everything
// else that starts with Esc is an escape sequence of some other terminal, or part of
// a paste; it is read to its end and dropped, so that only a lone Esc is ever the Esc
// key. Characters above ASCII arrive in UTF-8 and become their code page 437 byte.
#pragma once

#include "platform/types.h"

namespace lnx {

// The longest key sequence kept; terminal descriptions use at most about eight.
constexpr int kKeySequenceLength = 16;
// Room for every key capability key_table.cpp reads (editing keys with their Shift,
// Ctrl and Alt forms, function keys, single keys) and their cursor-mode twins.
constexpr int kKeyTableSize = 256;

enum class KeyKind : u8 {
  kIncomplete,  // the bytes may be the start of a longer key: wait for more
  kIgnored,     // bytes that are no key: an unknown sequence, a character not in CP437
  kByte,        // a plain key: `value` is its byte (Esc 1Bh, Backspace 08h, Enter 0Dh)
  kExtended,    // an extended key: `value` is its PC scan code
  kGlyph,       // a character whose CP437 byte is a control code (01h-1Fh, 7Fh), typed
                // as its glyph (☺ for 01h): a character for line input, no key
  kReply,       // the terminal's answer to a question (ESC [ ? ...): `value` is its final
                // byte, 'y' a mode's state (DECRQM), 'u' the keyboard protocol's flags,
                // 'c' the device attributes
};

// What the bytes at the front of the input mean, and how many of them it takes.
struct DecodedKey {
  KeyKind kind;
  u8 value;
  u16 length;  // bytes taken; 0 only for kIncomplete
};

// One key of the terminal description and what it stands for.
struct KeyEntry {
  u8 bytes[kKeySequenceLength];
  u8 length;
  KeyKind kind;
  u8 value;
};

// The keys, and beside them the first two bytes and the length of each (byte 0,
// byte 1 << 8, length << 16), which the decoder looks at first: nearly every key
// begins with Esc, and few share the byte after it.
struct KeyTable {
  KeyEntry entries[kKeyTableSize];
  u32 starts[kKeyTableSize];
  int count;
};

// Fills `table` from a terminal description: `lookup` gives the string of a terminfo
// key capability by its name (such as "kpp"), or null when the terminal has none.
// Cursor keys whose sequence is Esc O x are also known as Esc [ x and the other way
// round, since a terminal sends one or the other depending on its cursor-key mode.
// A sequence that the description gives a key the pager does not read (vt220's Find
// is ESC [ 1 ~) is kept as no key, so that no common form overrides it.
void BuildKeyTable(KeyTable* table, const char* (*lookup)(const char* name));

// Decodes the key at the front of `count` bytes. `final` says that no further bytes
// are coming in time (the escape delay has passed): an Esc alone is then the Esc key,
// and an unfinished sequence is dropped. Without `final`, bytes that may begin a
// longer key give kIncomplete.
DecodedKey DecodeKey(const KeyTable& table, const u8* bytes, int count, bool final);

// The numbers of a reply (kReply, `length` bytes), its parameters in order: for
// ESC [ ? 1007 ; 2 $ y the mode 1007 and its state 2. Returns how many there are, at
// most `room` of them stored.
int ReplyNumbers(const u8* bytes, int length, int* numbers, int room);

// How long a key's sequence is waited for (see keyboard.cpp). `shortMs` is the wait
// after a lone Esc that came after a pause, which may be the Esc key: what ESCDELAY
// says, in milliseconds as curses reads it, or 15 without it. `longMs` is the wait
// for the rest of anything else: an Esc directly behind other input, a sequence or a
// character already begun.
struct EscapeDelays {
  int shortMs;
  int longMs;
};

// The delays for the value of ESCDELAY (null when it is not set). A value that is no
// plain count of milliseconds gives the defaults.
EscapeDelays EscapeDelaysFor(const char* escdelay);

}  // namespace lnx
