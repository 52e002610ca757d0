// SPDX-License-Identifier: MIT
// The model of text video memory (see video_memory.h).
#include "platform/linux/terminal/video_memory.h"

namespace lnx {

// Keeps the colour and mono cell arrays and merges two change marks into one answer:
// video.changed, and videoWritten, which counts only while the write target is the visible array.
// StartVideoMemory comes first, as it sets that target.
Video video = {};
bool videoWritten = false;

void StartVideoMemory(DisplayKind kind) {
  video.kind = kind;
  for (int i = 0; i < kPageCells; ++i) video.colour[i] = video.mono[i] = kModeSetBlank;
  video.selected = kind == DisplayKind::kMono ? kMonoSegment : kColourSegment;
  video.columns = kind == DisplayKind::kColour40 ? kNarrowColumns : kWideColumns;
  video.cursorShape = kModeSetCursorShape;
  video.changed = true;
  AimWrites();
}

u16* VisibleMemory() { return video.kind == DisplayKind::kMono ? video.mono : video.colour; }

void AimWrites() {
  // Cells written so far belong to the old target, so their mark is settled before the target
  // moves; otherwise a switch to the hidden segment would lose a pending repaint.
  if (videoWritten && video.targetVisible) video.changed = true;
  videoWritten = false;
  bool mono = video.selected == kMonoSegment;
  video.target = mono ? video.mono : video.colour;
  video.targetCells = mono ? kMonoMemoryCells : kColourMemoryCells;
  video.targetVisible = video.target == VisibleMemory();
}

bool TakeVideoChanges() {
  bool changed = video.changed || (videoWritten && video.targetVisible);
  video.changed = false;
  videoWritten = false;
  return changed;
}

bool CursorVisible(u16 shape) {
  int start = shape >> 8;
  int end = shape & 0xFF;
  // Bit 5 of the start line hides the cursor, as does a start past the end: 0x0607 shows, 0x2607
  // and 0x0706 do not.
  return (start & 0x20) == 0 && (start & 0x1F) <= (end & 0x1F);
}

void EchoCharacter(u8 character) {
  if (video.cursorRow >= kScreenRows || video.cursorColumn >= video.columns) return;
  video.changed = true;
  u16& cell = VisibleMemory()[video.cursorRow * video.columns + video.cursorColumn];
  cell = u16((cell & 0xFF00) | character);
  // At the last column the cursor stays, so further characters overwrite that cell instead of
  // wrapping.
  if (video.cursorColumn + 1 < video.columns) ++video.cursorColumn;
}

void EchoRubout() {
  if (video.cursorColumn == 0 || video.cursorRow >= kScreenRows) return;
  video.changed = true;
  --video.cursorColumn;
  u16& cell = VisibleMemory()[video.cursorRow * video.columns + video.cursorColumn];
  cell = u16((cell & 0xFF00) | 0x20);
}

}  // namespace lnx
