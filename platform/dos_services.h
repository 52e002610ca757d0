// SPDX-License-Identifier: MIT
// The MS-DOS services both programs use. On MS-DOS each is one INT 21h function or a
// read of the program segment prefix; other backends provide the same promises.
#pragma once

#include "platform/types.h"

// Major version number of the system (0 on version 1).
u8 GetDosVersion();

// Writes `length` bytes to standard output unchanged.
void WriteText(const char* text, u16 length);

// Ends the program at once with `code`.
[[noreturn]] void EndProgram(u8 code);

// Copies the text typed after the program's name (at most 127 bytes, the closing CR
// not included) into `tail` and returns its length.
u8 CommandTail(char tail[128]);

// The first 16-byte paragraph behind the memory given to the program.
u16 MemoryTop();

// Opens the file named by `length` bytes of `name` for reading from its start.
// Returns true and sets `handle`, or false on any failure whatever its cause.
bool OpenFile(const char* name, u8 length, u16* handle);

// Reads up to `count` bytes from the file into the text buffer (see memory.h) from
// `offset` on, and returns how many bytes were stored.
u16 ReadFile(u16 handle, u16 count, u16 offset);

// Waits for one byte of keyboard input and returns it without echo. An extended key
// arrives as 00h, and the next call returns its PC scan code. A break key ends the
// program by the system's default action.
u8 ReadKey();

// The buffer of the buffered line input, laid out as MS-DOS lays it out.
struct LineBuffer {
  u8 capacity;  // bytes the text may take, counting the Enter that ends it
  u8 count;     // characters read, Enter not counted
  u8 text[32];  // the characters, then 0Dh
};
// The most characters a line holds, with room left for its Enter.
constexpr u8 kLineTextRoom = sizeof LineBuffer::text - 1;

// Reads one line, echoed at the cursor and ended by Enter (0Dh, stored behind the
// characters and not counted): at most capacity - 1 characters, and never more than
// the 31 that `text` holds with its Enter, a character beyond that refused;
// Backspace (08h) takes the last character back, from the echo too. Every backend
// keeps these promises. What each may choose:
// - keys typed ahead: MS-DOS and the browser discard them first; the Linux terminal
//   keeps them, since what waits came with the key that called for the line or after
//   it (a paste, a fast typist);
// - other keys: MS-DOS has its own line editing (its template keys); the Linux
//   terminal and the browser ignore cursor and function keys and control codes but
//   Tab; the simulated PC takes every other byte as a character.
void ReadLine(LineBuffer* line);
