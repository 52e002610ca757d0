// SPDX-License-Identifier: MIT
// The interpreter's findings on Linux (platform/findings.h): handed to a listener
// while there is one (bravolt --check, check.h), otherwise dropped.
#pragma once

#include "platform/finding_kinds.h"

namespace audio {

using FindingListener = void (*)(FindingKind kind, u16 offset, u16 value);

// From now on each finding goes to `listener`; null: nowhere.
void ListenForFindings(FindingListener listener);

}  // namespace audio
