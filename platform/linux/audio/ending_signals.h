// SPDX-License-Identifier: MIT
// What the player must undo when a signal ends it: the progress line on the
// terminal (device_output.cpp), the part of a file not yet complete (file_output.cpp).
// One handler serves every signal whose default action ends the program; it takes
// the registered steps and then ends the program by that same action, so that the
// caller sees the program ended by the signal (exit status 128 + its number).
#pragma once

namespace audio {

// Registers `step` to run when such a signal arrives; steps run in the order
// registered, at most four. A step must be async-signal-safe, and may run twice
// (a second signal in the middle of the first one's steps). The first call installs
// the handler on every signal whose action is still the default: a signal the
// program was started with ignored stays ignored, and one that has a handler of
// someone else (a sanitizer's) keeps it. SIGKILL alone cannot be caught.
void OnEndingSignals(void (*step)());

}  // namespace audio
