// SPDX-License-Identifier: MIT
// The entries the page calls: one run of a program in a fresh module instance. The
// page fills in the settings first (the display kind, the "Unix text" choice, the
// command tail), then calls the entry, which ends by EndProgram.
#include "platform/dos_services.h"
#include "platform/program.h"

#include "platform/web/web.h"

extern "C" void VideoReset();

namespace {

// The stack of a suspended key wait, for the page's asyncify calls.
alignas(16) u8 suspension[16384];

}  // namespace

WEB_EXPORT(suspension_buffer) u8* SuspensionBuffer() { return suspension; }
WEB_EXPORT(suspension_size) u32 SuspensionSize() { return sizeof suspension; }

WEB_EXPORT(command_tail) char* CommandTailBuffer() { return web::Settings.tail; }
// Runs the program's logic: the pager of pager.wasm, the tune of bravolt.wasm.
WEB_EXPORT(start_program) void StartProgram(u32 equipmentWord, bool unixText, u32 tailLength) {
  web::Settings.equipmentWord = u16(equipmentWord);
  web::Settings.unixText = unixText;
  web::Settings.tailLength = u8(tailLength > 127 ? 127 : tailLength);
  VideoReset();
  ProgramMain();
}
