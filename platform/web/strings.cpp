// SPDX-License-Identifier: MIT
// The page's own music strings for bravolt.wasm: the page writes the texts one after
// another and the length of each, then calls play_strings instead of the tune.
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

}  // namespace

WEB_EXPORT(string_text) char* StringText() { return stringText; }
WEB_EXPORT(string_room) u32 StringRoom() { return kStringRoom; }
WEB_EXPORT(string_lengths) u16* StringLengths() { return stringLengths; }
WEB_EXPORT(most_strings) u32 MostStrings() { return kMostStrings; }

// Plays `count` of the page's music strings in order with one PlayState, as the
// tune plays its strings (bravolt.wasm only).
WEB_EXPORT(play_strings) void PlayStrings(u32 count) {
  const char* text = stringText;
  for (u32 i = 0; i < count && i < kMostStrings; ++i) {
    PlayMusic(MusicString{stringLengths[i], text});
    text += stringLengths[i];
  }
  EndProgram(0);
}
