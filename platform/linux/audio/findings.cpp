// SPDX-License-Identifier: MIT
// platform/findings.h on Linux: while bravolt checks its strings (check.h), each
// finding goes to the check's listener; while it plays, renders or lists the notes,
// nowhere.
#include "platform/linux/audio/findings.h"

#include "platform/findings.h"

namespace {

audio::FindingListener listening = nullptr;

}  // namespace

namespace audio {

void ListenForFindings(FindingListener listener) { listening = listener; }

}  // namespace audio

void TellFinding(FindingKind kind, u16 offset, u16 value) {
  if (listening) listening(kind, offset, value);
}
