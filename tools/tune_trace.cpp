// SPDX-License-Identifier: MIT
// tune-trace: plays music strings on the simulated PC and prints the speaker's
// platform operations, one per line, for debugging and for checking the
// interpreter against other models from outside.
//
//   tune-trace [STRING ...]
//   tune-trace --notes [STRING ...]
//
// Each argument is one music string, played in order with one PlayState, as the
// tune program plays its strings; with no arguments the built-in tune is played.
// Lines: "setup", "divisor D", "on", "off", "wait N" (waits of more than 0 units).
// With --notes as the first argument, the lines are instead the listing of the
// notes that the simulated PC's score timed (platform/shared/notes.h), as
// bravolt --notes prints it.
#include <cstdio>
#include <cstring>

#include "platform/dos_services.h"
#include "platform/shared/notes.h"
#include "platform/sim/sim.h"
#include "tune/tune.h"

namespace {

int argumentCount = 0;  // argv[0] and the strings
char** arguments = nullptr;

// A music string's length is 16 bits; a longer argument is played up to that length.
constexpr size_t kLongestMusicString = 0xFFFF;

// The program run on the simulated PC: the arguments as music strings, or the tune.
void PlayArguments() {
  if (argumentCount <= 1) {
    PlayTune();
  } else {
    for (int i = 1; i < argumentCount; ++i) {
      size_t length = std::strlen(arguments[i]);
      if (length > kLongestMusicString) length = kLongestMusicString;
      PlayMusic(MusicString{u16(length), arguments[i]});
    }
  }
  EndProgram(0);
}

}  // namespace

int main(int argc, char** argv) {
  bool listNotes = argc > 1 && std::strcmp(argv[1], "--notes") == 0;
  argumentCount = listNotes ? argc - 1 : argc;
  arguments = listNotes ? argv + 1 : argv;
  sim::Run(sim::Config{}, PlayArguments);
  if (listNotes) {
    std::fputs(notes::kHeader, stdout);
    for (const notes::Line& line : sim::Pc().Lines()) {
      char text[notes::kLineRoom];
      std::fwrite(text, 1, notes::Format(line, text), stdout);
    }
  } else {
    for (const std::string& op : sim::Pc().soundOps) std::fputs((op + "\n").c_str(), stdout);
  }
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
