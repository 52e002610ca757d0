// SPDX-License-Identifier: MIT
// The key loop. Each turn reads one key, first removes a message that shows on the
// status rows, then moves the view or searches, and draws the page again. Keys it
// does not know draw nothing.
#include "pager/key_loop.h"

#include "pager/lines.h"
#include "pager/page.h"
#include "pager/screen.h"
#include "pager/search.h"
#include "pager/status_rows.h"
#include "pager/text_buffer.h"
#include "platform/dos_services.h"

namespace {

// Acts on an extended key; returns whether the page must be drawn again.
bool ActOnScanCode(u8 scan) {
  switch (scan) {
    case kScanPgUp:
      PageTop = StepBack(PageTop, kTextRows);
      return true;
    case kScanPgDn:
      PageTop = StepForward(PageTop, kTextRows);
      return true;
    case kScanUp:
      PageTop = StepBack(PageTop, 1);
      return true;
    case kScanDown:
      PageTop = StepForward(PageTop, 1);
      return true;
    case kScanRight:
      ++HorizontalOffset;
      return true;
    case kScanLeft:
      if (HorizontalOffset == 0) return false;
      --HorizontalOffset;
      return true;
    case kScanHome:
      PageTop = 0;
      HorizontalOffset = 0;
      return true;
    case kScanEnd:
      PageTop = StepBack(EndMarkerOffset, kTextRows);
      return true;
    case kScanF10:
      PageTop = FindNext(PageTop);
      return true;
    default:
      return false;
  }
}

}  // namespace

void RunKeyLoop() {
  for (;;) {
    u8 key = ReadKey();
    if (MessageShown) ClearStatusRows();
    bool draw = false;
    if (key == 0x00) {
      draw = ActOnScanCode(ReadKey());
    } else if (key == kKeySlash) {
      PromptSearch();
      ReadSearchText();
      PageTop = FindNext(PageTop);
      draw = true;
    } else if (key == kKeyEsc) {
      Quit();
    }
    if (draw) DrawPage(PageTop);
  }
}
