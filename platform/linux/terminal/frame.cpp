// SPDX-License-Identifier: MIT
// Showing video memory on the terminal (see frame.h): the session's terminal, the
// looks and the screen writer put together.
#include "platform/linux/terminal/frame.h"

#include "platform/linux/screen_writer/looks.h"
#include "platform/linux/screen_writer/screen_writer.h"
#include "platform/linux/terminal/session.h"
#include "platform/linux/terminal/video_memory.h"

namespace lnx {
namespace {

bool started = false;

// A row that shows nothing: blanks (00h, 20h, FFh) in the plain look.
bool IsEmptyRow(const u16* row, int columns) {
  for (int c = 0; c < columns; ++c) {
    u8 character = u8(row[c]);
    u8 attribute = u8(row[c] >> 8);
    bool blank = character == 0x00 || character == 0x20 || character == 0xFF;
    if (!blank || (attribute != 0x07 && attribute != 0x00)) return false;
  }
  return true;
}

void Start() {
  started = true;
  const char* asking = nullptr;
  const char* modes = nullptr;
  int askingLength = 0;
  int length = 0;
  TakeOverTerminal(&asking, &askingLength, &modes, &length);
  PrepareLooks(Facts(), video.kind == DisplayKind::kMono);
  StartWriter(Facts(), TerminalRows(), TerminalColumns(), WriteToTerminal);
  BeginScreen(asking, askingLength, modes, length);
}

}  // namespace

void RepaintFrame() {
  if (started) {
    const char* modes = nullptr;
    int length = 0;
    TerminalModes(&modes, &length);
    RenewScreen(modes, length);
    video.changed = true;
  }
  ShowFrame();
}

void ShowFrame() {
  bool changed = TakeVideoChanges();
  if (!started) {
    Start();
    changed = true;
  }
  if (TakeRepaintRequest()) {
    ForgetScreen(TerminalRows(), TerminalColumns());
    changed = true;
  }
  if (!changed) return;

  int rows = TerminalRows() < kScreenRows ? TerminalRows() : kScreenRows;
  int columns = TerminalColumns() < video.columns ? TerminalColumns() : video.columns;
  Frame frame = {};
  const u16* memory = VisibleMemory();
  for (int r = 0; r < rows; ++r) frame.rows[r] = memory + r * video.columns;
  frame.rowCount = rows;
  frame.columns = columns;
  frame.cursorVisible = CursorVisible(video.cursorShape);
  frame.cursorRow = video.cursorRow;
  frame.cursorColumn = video.cursorColumn;
  // A terminal of 24 rows, the default of many: below the text rows one row shows
  // the status rows, the prompt row while it holds anything (the prompt and its
  // echo), else the message row ("Searching", "Not Found!").
  if (rows == kTextRows + 1) {
    const u16* prompt = memory + kPromptRow * video.columns;
    int shownRow = IsEmptyRow(prompt, columns) ? kMessageRow : kPromptRow;
    frame.rows[kTextRows] = memory + shownRow * video.columns;
    if (frame.cursorRow == shownRow) {
      frame.cursorRow = kTextRows;
    } else if (frame.cursorRow >= kTextRows) {
      frame.cursorVisible = false;
    }
  }
  WriteFrame(frame);
  NoteCursorHidden(CursorHidden());
}

}  // namespace lnx
