// SPDX-License-Identifier: MIT
// What the parts of the browser backend share: the functions the page's JavaScript
// provides (imports of the WebAssembly module) and the settings a run starts with.
// The page runs one program per module instance; a new run is a new instance.
#pragma once

#include <stdint.h>

#include "platform/types.h"

#define WEB_IMPORT(name) __attribute__((import_module("env"), import_name(#name)))
#define WEB_EXPORT(name) extern "C" __attribute__((export_name(#name)))

namespace web {

extern "C" {
// Waits for one key byte. The module is built with a suspension (asyncify) around
// this import: the page unwinds the program while no key is there and rewinds it
// with the byte once one arrives.
WEB_IMPORT(read_key) u8 ImportReadKey();
// Drops the keys typed ahead.
WEB_IMPORT(discard_keys) void ImportDiscardKeys();
// Video memory holds a frame: the page paints it at its next animation frame.
WEB_IMPORT(schedule_paint) void ImportSchedulePaint();
// Line input begins, taking at most `limit` characters, and ends: the page may offer
// a text field for it (a phone's own keyboard) whose typing comes back as key bytes.
WEB_IMPORT(line_input_begin) void ImportLineInputBegin(u32 limit);
WEB_IMPORT(line_input_end) void ImportLineInputEnd();
// Standard output: `length` bytes at `text`.
WEB_IMPORT(write_text) void ImportWriteText(const char* text, u32 length);
// The end of the program; the page throws, so this never returns.
WEB_IMPORT(end_program) void ImportEndProgram(u32 code);
// True when the page holds the file named by `length` bytes at `name`.
WEB_IMPORT(file_open) bool ImportFileOpen(const char* name, u32 length);
// Copies up to `count` bytes of the page's file from `position` to `to`; returns how many.
WEB_IMPORT(file_read) u32 ImportFileRead(u32 position, u8* to, u32 count);
// The next `count` bytes of the MIDI file the page asked for, at `bytes`.
WEB_IMPORT(midi_bytes) void ImportMidiBytes(const u8* bytes, u32 count);
// A finding of the interpreter in the page's string number `string` (from 0) at
// byte `offset` (from 0): its kind (platform/finding_kinds.h) and its message,
// `length` bytes at `message`, code page 437 (a symbol of the text in it as its byte
// between two apostrophes).
WEB_IMPORT(finding) void ImportFinding(u32 string, u32 offset, u32 kind, const char* message, u32 length);
}

// The settings of this run, set by the entry (start.cpp) before the logic starts.
struct RunSettings {
  u16 equipmentWord = 0;
  bool unixText = false;    // a lone LF reads as CR
  char tail[128] = {};
  u8 tailLength = 0;
};
extern RunSettings Settings;

// Line input's echo (display.cpp): the cell at the cursor in the video memory the
// display shows (null outside the screen), and moving the cursor along the row.
u16* CursorCell(int columns);
void MoveCursorColumn(int by);
u8 CursorColumnNow();

// The MIDI file of a run's notes (score.cpp): from StartMidi to EndMidi the notes and
// the speaker's operations (speaker.cpp tells ScoreSpeaker and ScoreWait) make it. A
// run that does not `write` counts the track's bytes, which EndMidi returns; one that
// does hands the page the header for `trackBytes` and then the track.
void StartMidi(bool write, uint64_t trackBytes);
uint64_t EndMidi();
void ScoreSpeaker(bool on);
void ScoreWait(u16 units);

// The findings of the interpreter (findings.cpp): from StartFindings to EndFindings
// each goes to the page (finding) as one of string number `string`, which
// FindingsOfString changes as the strings are played.
void StartFindings();
void FindingsOfString(u32 string);
void EndFindings();

}  // namespace web
