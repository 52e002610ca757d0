// SPDX-License-Identifier: MIT
// pager-sim: runs the pager's logic on the simulated PC.
//
//   pager-sim [--display=vga|cga|cga40|mono] [--dos=N] [--paragraphs=N] --dump=PATH FILE
//
// FILE is the command tail, handed over unchanged. Keys are the raw bytes of standard
// input. However the run ends (keys out, Esc, a failed open, the version check), the
// visible video memory (columns x 25 cells, character then attribute) goes to PATH,
// the program's standard output to ours, and the exit code is the program's (0 when
// the keys ran out).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/program.h"
#include "platform/sim/sim.h"

namespace {

[[noreturn]] void Usage(const char* why) {
  std::fprintf(stderr, "pager-sim: %s\n", why);
  std::fprintf(stderr,
               "usage: pager-sim [--display=vga|cga|cga40|mono] [--dos=N] [--paragraphs=N] --dump=PATH FILE\n");
  std::exit(2);
}

bool ParseNumber(const char* text, long low, long high, long* value) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (*text == 0 || *end != 0 || v < low || v > high) return false;
  *value = v;
  return true;
}

// The display kind's equipment word, or false for a name of none.
bool EquipmentWordFor(const std::string& kind, u16* word) {
  if (kind == "vga") *word = EquipmentWordOf(kDisplayEgaVga);
  else if (kind == "cga") *word = EquipmentWordOf(kDisplayColour80);
  else if (kind == "cga40") *word = EquipmentWordOf(kDisplayColour40);
  else if (kind == "mono") *word = EquipmentWordOf(kDisplayMono);
  else return false;
  return true;
}

// The options and FILE into `config` and `*dumpPath`; a wrong command line ends here.
void ReadArguments(int argc, char** argv, sim::Config* config, std::string* dumpPath) {
  const char* file = nullptr;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    long value;
    if (file == nullptr && std::strncmp(arg, "--display=", 10) == 0) {
      if (!EquipmentWordFor(arg + 10, &config->equipmentWord)) Usage("--display takes vga, cga, cga40 or mono");
    } else if (file == nullptr && std::strncmp(arg, "--dos=", 6) == 0) {
      if (!ParseNumber(arg + 6, 0, 255, &value)) Usage("--dos takes a version number from 0 to 255");
      config->dosVersion = u8(value);
    } else if (file == nullptr && std::strncmp(arg, "--paragraphs=", 13) == 0) {
      if (!ParseNumber(arg + 13, 5, 65535, &value)) Usage("--paragraphs takes a number from 5 to 65535");
      config->bufferParagraphs = u16(value);
    } else if (file == nullptr && std::strncmp(arg, "--dump=", 7) == 0) {
      *dumpPath = arg + 7;
    } else if (file == nullptr && std::strcmp(arg, "--") == 0 && i + 1 < argc) {
      file = argv[++i];
    } else if (file == nullptr && (arg[0] != '-' || arg[1] != '-')) {
      file = arg;
    } else {
      Usage(file ? "only one FILE is taken" : "unknown option");
    }
  }
  if (dumpPath->empty()) Usage("--dump=PATH is required");
  if (file == nullptr) Usage("FILE is required (it may be empty: \"\")");
  config->commandTail = file;
}

// The screen's cells, character then attribute, into the file at `path`; false
// (with the reason on standard error) when it cannot be written.
bool WriteDump(const std::string& path, const std::vector<sim::Cell>& screen) {
  std::FILE* dump = std::fopen(path.c_str(), "wb");
  if (dump == nullptr) {
    std::perror(path.c_str());
    return false;
  }
  for (const sim::Cell& cell : screen) {
    std::fputc(cell.ch, dump);
    std::fputc(cell.attr, dump);
  }
  if (std::fclose(dump) != 0) {
    std::perror(path.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  sim::Config config;
  config.equipmentWord = EquipmentWordOf(kDisplayEgaVga);
  std::string dumpPath;
  ReadArguments(argc, argv, &config, &dumpPath);
  for (int c; (c = std::getchar()) != EOF;) config.keys.push_back(u8(c));

  sim::Run(config, ProgramMain);
  sim::Machine& pc = sim::Pc();
  if (!WriteDump(dumpPath, pc.Screen(ColumnsOf(config.equipmentWord)))) return 2;
  std::fwrite(pc.stdoutText.data(), 1, pc.stdoutText.size(), stdout);
  std::fflush(stdout);
  return pc.exitCode < 0 ? 0 : pc.exitCode;
}
