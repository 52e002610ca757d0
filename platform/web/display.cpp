// SPDX-License-Identifier: MIT
// The PC's text display in the browser: video memory at B800h and B000h as arrays
// the page paints from, the cursor, the video mode and a retrace bit that toggles on
// every read, so that the logic's waits for a retrace end at once.
#include "platform/display.h"

#include "platform/pc.h"
#include "platform/shared/monochrome.h"
#include "platform/web/web.h"

namespace {

struct Display {
  u16 colour[kColourMemoryCells];  // B800h
  u16 mono[kMonoMemoryCells];      // B000h
  u16 segment;               // what SelectVideoMemory chose, 0 before
  u16 cursorShape;
  u8 cursorRow, cursorColumn;
  u8 mode;                   // last mode set, FFh before
  bool retrace;
};
Display display;

}  // namespace

// Video memory starts blank, as the page's canvas does; the cursor has the shape a
// mode set gives.
WEB_EXPORT(video_reset) void VideoReset() {
  for (u16& c : display.colour) c = kModeSetBlank;
  for (u16& c : display.mono) c = kModeSetBlank;
  display.segment = 0;
  display.cursorShape = kModeSetCursorShape;
  display.cursorRow = display.cursorColumn = 0;
  display.mode = 0xFF;
  display.retrace = false;
}

// Where the page reads the display from.
WEB_EXPORT(video_segment) u32 VideoSegment() { return display.segment; }

// The page paints what the display shows, by the PC's own rules, asked here so that
// it keeps no copy of them: which memory shows and its columns, the equipment word of
// a display, and how the monochrome display shows an attribute (bit 0 shown,
// 1 reverse video, 2 underlined, 3 bright, 4 blinking).
u16* ShownMemory() { return MonoMemoryShows(display.segment, web::Settings.equipmentWord) ? display.mono : display.colour; }
WEB_EXPORT(video_shown) const u16* VideoShown() { return ShownMemory(); }
WEB_EXPORT(video_shown_mono) u32 VideoShownMono() { return ShownMemory() == display.mono; }
WEB_EXPORT(screen_columns) u32 ScreenColumns() { return ColumnsOf(web::Settings.equipmentWord); }
WEB_EXPORT(display_equipment) u32 DisplayEquipment(u32 displayBits) { return EquipmentWordOf(u8(displayBits)); }
WEB_EXPORT(mono_rendition) u32 MonoRendition(u32 attribute) {
  const MonochromeRendition r = MonochromeRenditionOf(u8(attribute));
  return u32(r.shown) | u32(r.reverse) << 1 | u32(r.underline) << 2 | u32(r.bright) << 3 | u32(r.blink) << 4;
}
WEB_EXPORT(video_mode) u32 VideoMode() { return display.mode; }
WEB_EXPORT(cursor_shape) u32 CursorShape() { return display.cursorShape; }
WEB_EXPORT(cursor_row) u32 CursorRow() { return display.cursorRow; }
WEB_EXPORT(cursor_column) u32 CursorColumn() { return display.cursorColumn; }

u16 EquipmentWord() { return web::Settings.equipmentWord; }

void SetVideoMode(u8 mode) {
  for (u16& c : display.colour) c = kModeSetBlank;
  display.mode = mode;
  display.cursorRow = display.cursorColumn = 0;
  display.cursorShape = kModeSetCursorShape;
}

u16 ReadCursorShape() { return display.cursorShape; }
void SetCursorShape(u16 shape) { display.cursorShape = shape; }

void SetCursorPosition(u8 row, u8 column) {
  display.cursorRow = row;
  display.cursorColumn = column;
}

void SelectVideoMemory(u16 segment) { display.segment = segment; }

void WriteVideoCell(u16 index, u16 cell) {
  if (display.segment == kMonoSegment) {
    if (index < sizeof display.mono / 2) display.mono[index] = cell;
  } else if (index < sizeof display.colour / 2) {
    display.colour[index] = cell;
  }
}

bool InRetrace() {
  display.retrace = !display.retrace;
  return display.retrace;
}

void DisableInterrupts() {}
void EnableInterrupts() {}

void EndFrame() { web::ImportSchedulePaint(); }

// For line input's echo: the cell at the cursor in the memory the display shows.
namespace web {
u16* CursorCell(int columns) {
  if (display.cursorRow >= kScreenRows || display.cursorColumn >= columns) return nullptr;
  return &ShownMemory()[display.cursorRow * columns + display.cursorColumn];
}
void MoveCursorColumn(int by) { display.cursorColumn = u8(display.cursorColumn + by); }
u8 CursorColumnNow() { return display.cursorColumn; }
}  // namespace web
