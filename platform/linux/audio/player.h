// SPDX-License-Identifier: MIT
// The Linux bravolt's command line: options, music strings from the arguments and
// standard input, the dry run that times them, and the choice of output.
#pragma once

namespace audio {

// Reads the command line `argv` (argc entries), plays or renders what it names,
// and ends the program: 0 when played to the end, 1 when no sound could be
// played or written, 2 for a usage error.
[[noreturn]] void RunPlayer(int argc, char** argv);

}  // namespace audio
