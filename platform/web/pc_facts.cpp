// SPDX-License-Identifier: MIT
// The PC's facts that the pager's page needs, from platform/pc.h, so that the page
// keeps no copy of them: the screen's rows and the pager's page of text, the display
// bits of the equipment word for each display the page offers, and the keyboard's
// scan codes and bytes that the page makes of the browser's keys.
#include "platform/pc.h"
#include "platform/web/web.h"

// The screen: its rows, the pager's rows of text (a page) and the row of its messages.
WEB_EXPORT(screen_rows) u32 ScreenRows() { return kScreenRows; }
WEB_EXPORT(text_rows) u32 TextRows() { return kTextRows; }
WEB_EXPORT(message_row) u32 MessageRow() { return kMessageRow; }

// Bits 4-5 of the equipment word for each display the page offers.
WEB_EXPORT(display_ega_vga) u32 DisplayEgaVga() { return kDisplayEgaVga; }
WEB_EXPORT(display_colour40) u32 DisplayColour40() { return kDisplayColour40; }
WEB_EXPORT(display_colour80) u32 DisplayColour80() { return kDisplayColour80; }
WEB_EXPORT(display_mono) u32 DisplayMono() { return kDisplayMono; }

// The scan codes of the keys that are no character: the editing and cursor keys in
// the order of EditingKeyIndex (plain, as with Shift), the keypad's 5 (Clear), F1 to
// F12 plain and with Shift, and Shift-Tab. An index past the end gives 0.
WEB_EXPORT(editing_key_count) u32 EditingKeyCount() { return kEditingKeyCount; }
WEB_EXPORT(scan_editing) u32 ScanEditing(u32 index) {
  return index < kEditingKeyCount ? kEditingScanCodes[index].plain : 0;
}
WEB_EXPORT(scan_keypad_five) u32 ScanKeypadFive() { return kScanKeypadFive; }
WEB_EXPORT(function_key_count) u32 FunctionKeyCount() { return kFunctionKeyCount; }
WEB_EXPORT(scan_function) u32 ScanFunction(u32 index) { return index < kFunctionKeyCount ? kScanFunction[index] : 0; }
WEB_EXPORT(scan_shift_function) u32 ScanShiftFunction(u32 index) {
  return index < kFunctionKeyCount ? kScanShiftFunction[index] : 0;
}
WEB_EXPORT(scan_shift_tab) u32 ScanShiftTab() { return kScanShiftTab; }

// The bytes of the keys that are characters of their own: Esc, Enter, Backspace, Tab.
WEB_EXPORT(key_esc) u32 KeyEsc() { return kKeyEsc; }
WEB_EXPORT(key_enter) u32 KeyEnter() { return kKeyEnter; }
WEB_EXPORT(key_backspace) u32 KeyBackspace() { return kKeyBackspace; }
WEB_EXPORT(key_tab) u32 KeyTab() { return kKeyTab; }
