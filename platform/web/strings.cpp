// SPDX-License-Identifier: MIT
// The page's own music strings for bravolt.wasm: the page writes the texts one after
// another and the length of each, then calls play_strings instead of the tune,
// midi_strings for their MIDI file, or check_strings for the interpreter's findings
// in them.
#include "platform/dos_services.h"
#include "platform/web/web.h"
#include "tune/music.h"

namespace {

// Room for the page's own music strings: the texts one after another, and the
// length of each.
constexpr u32 kStringRoom = 65536 * 4;
constexpr u32 kMostStrings = 256;
char stringText[kStringRoom];
u16 stringLengths[kMostStrings];

WEB_EXPORT(string_text) char* StringText() { return stringText; }
WEB_EXPORT(string_room) u32 StringRoom() { return kStringRoom; }
WEB_EXPORT(string_lengths) u16* StringLengths() { return stringLengths; }
WEB_EXPORT(most_strings) u32 MostStrings() { return kMostStrings; }

// Plays `count` of the page's music strings in order with one PlayState, as the
// tune plays its strings. The findings, while the page asks for them, are told as
// those of the string being played.
void PlayPageStrings(u32 count) {
  const char* text = stringText;
  for (u32 i = 0; i < count && i < kMostStrings; ++i) {
    web::FindingsOfString(i);
    PlayMusic(MusicString{stringLengths[i], text});
    text += stringLengths[i];
  }
}

}  // namespace

// The page's strings played (bravolt.wasm only).
WEB_EXPORT(play_strings) void PlayStrings(u32 count) {
  PlayPageStrings(count);
  EndProgram(0);
}

// The MIDI file of the page's strings, handed to the page through midi_bytes: a run
// that counts its bytes, then a run from the start that writes them, the header
// first, as the Linux bravolt writes it.
WEB_EXPORT(midi_strings) void MidiStrings(u32 count) {
  web::StartMidi(false, 0);
  PlayPageStrings(count);
  uint64_t trackBytes = web::EndMidi();
  ResetPlayer();
  web::StartMidi(true, trackBytes);
  PlayPageStrings(count);
  web::EndMidi();
  EndProgram(0);
}

// The interpreter's findings in the page's strings, handed to the page one by one
// through finding as they are made: the strings played as play_strings plays them,
// in a run of their own (their speaker operations are written down and not used).
WEB_EXPORT(check_strings) void CheckStrings(u32 count) {
  web::StartFindings();
  PlayPageStrings(count);
  web::EndFindings();
  EndProgram(0);
}
