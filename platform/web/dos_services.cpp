// SPDX-License-Identifier: MIT
// MS-DOS services in the browser: the version, standard output and the program's end
// go to the page; the one file is the one the page holds (a bundled sample, a file
// picked or dropped), read as bytes; the keyboard is the page's key queue.
#include "platform/dos_services.h"

#include "platform/pc.h"

#include "platform/shared/flat_memory.h"
#include "platform/shared/line_ends.h"
#include "platform/web/web.h"

namespace web {
RunSettings Settings;
}  // namespace web

namespace {

constexpr u16 kFirstHandle = 5;  // DOS hands out 5 first

struct OpenText {
  bool open = false;
  u32 position = 0;     // bytes of the file read so far
  u8 previous = 0;      // the file's byte before `position`, as it is in the file
};
OpenText file;

}  // namespace

u8 GetDosVersion() { return 5; }

void WriteText(const char* text, u16 length) { web::ImportWriteText(text, length); }

void EndProgram(u8 code) {
  web::ImportEndProgram(code);
  __builtin_unreachable();
}

u8 CommandTail(char tail[128]) {
  for (u8 i = 0; i < web::Settings.tailLength; ++i) tail[i] = web::Settings.tail[i];
  return web::Settings.tailLength;
}

// The page has one file; a second open of it starts from its beginning again.
bool OpenFile(const char* name, u8 length, u16* handle) {
  if (length == 0 || !web::ImportFileOpen(name, length)) return false;
  file = OpenText{true, 0, 0};
  *handle = kFirstHandle;
  return true;
}

// Reads into the text buffer from `offset`, at most to its end, straight into it.
// With "Unix text" a lone LF becomes CR as it is read (platform/shared/line_ends.h).
u16 ReadFile(u16 handle, u16 count, u16 offset) {
  if (handle != kFirstHandle || !file.open) return 0;
  u32 room = 65536u - offset;
  u32 want = count < room ? count : room;
  u8* buffer = FlatTextBuffer(offset);
  u32 got = web::ImportFileRead(file.position, buffer, want);
  if (web::Settings.unixText) file.previous = LoneLineFeedsToCR(buffer, got, file.previous);
  file.position += got;
  return u16(got);
}

u8 ReadKey() { return web::ImportReadKey(); }

// Line input as on the Linux terminal: the keys typed ahead are dropped, characters
// are echoed at the cursor until Enter; Backspace takes the last one back; a
// character beyond capacity - 1 is refused; cursor and function keys and the control
// codes other than Tab are ignored. The page is told where the line input begins and
// ends, so that it can offer a text field for it.
void ReadLine(LineBuffer* line) {
  u8 limit = line->capacity == 0 ? 0 : u8(line->capacity - 1);
  if (limit > kLineTextRoom) limit = kLineTextRoom;
  int columns = ColumnsOf(web::Settings.equipmentWord);
  web::ImportDiscardKeys();
  web::ImportLineInputBegin(limit);
  line->count = 0;
  for (;;) {
    u8 key = web::ImportReadKey();
    if (key == 0x00) {
      web::ImportReadKey();  // the scan code of a key that is no character
      continue;
    }
    if (key == kKeyEnter || key == kKeyLineFeed) {
      line->text[line->count] = kKeyEnter;
      web::ImportLineInputEnd();
      return;
    }
    if (key == kKeyBackspace || key == kKeyDelete) {
      if (line->count > 0) {
        --line->count;
        if (web::CursorColumnNow() > 0) web::MoveCursorColumn(-1);
        if (u16* cell = web::CursorCell(columns)) *cell = u16((*cell & 0xFF00) | 0x20);
      }
      continue;
    }
    if ((key < 0x20 && key != kKeyTab) || line->count >= limit) continue;
    line->text[line->count++] = key;
    if (u16* cell = web::CursorCell(columns)) *cell = u16((*cell & 0xFF00) | key);
    web::MoveCursorColumn(1);
  }
}
