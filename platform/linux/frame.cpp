// Showing video memory on the terminal (see frame.h): the session's terminal, the
// looks and the screen writer put together.
#include "platform/linux/frame.h"

#include "platform/linux/looks.h"
#include "platform/linux/screen_writer.h"
#include "platform/linux/session.h"
#include "platform/linux/video_memory.h"

namespace lnx {
namespace {

bool started = false;

// Runs once, from the first ShowFrame. The terminal is taken over first, since that call supplies
// the modes and length that BeginScreen needs at the end.
void Start() {
  started = true;
  const char* modes = nullptr;
  int length = 0;
  TakeOverTerminal(&modes, &length);
  PrepareLooks(Facts(), video.kind == DisplayKind::kMono);
  StartWriter(Facts(), TerminalRows(), TerminalColumns(), WriteToTerminal);
  BeginScreen(modes, length);
}

}  // namespace

void ShowFrame() {
  // Asked on every call, before the early return; the first frame and a repaint request force
  // drawing even when it reports no change.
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

  int rows = TerminalRows() < kVideoRows ? TerminalRows() : kVideoRows;
  int columns = TerminalColumns() < video.columns ? TerminalColumns() : video.columns;
  Frame frame = {};
  const u16* memory = VisibleMemory();
  // Rows are spaced by the full video width, not the clipped one: with 80 video columns on a
  // 60-column terminal, row 2 still starts at cell 160.
  for (int r = 0; r < rows; ++r) frame.rows[r] = memory + r * video.columns;
  frame.rowCount = rows;
  frame.columns = columns;
  frame.cursorVisible = CursorVisible(video.cursorShape);
  frame.cursorRow = video.cursorRow;
  frame.cursorColumn = video.cursorColumn;
  WriteFrame(frame);
  NoteCursorHidden(CursorHidden());
}

}  // namespace lnx
