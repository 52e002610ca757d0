// SPDX-License-Identifier: MIT
// Runs the pager's logic on the simulated PC for the tests: a file's bytes and a key
// sequence in, the screen and the view at every key wait out.
#pragma once

#include <string>
#include <vector>

#include "pager/key_loop.h"
#include "pager/page.h"
#include "pager/search.h"
#include "pager/status_rows.h"
#include "pager/text_buffer.h"
#include "platform/program.h"
#include "platform/sim/sim.h"
#include "tests/support/files.h"
#include "tests/support/pc.h"

namespace pagertest {

constexpr u16 kVga = pctest::kEquipmentVga, kCga = pctest::kEquipmentCga80, kCga40 = pctest::kEquipmentCga40,
              kMono = pctest::kEquipmentMono;

// Extended keys as the keyboard delivers them.
using pctest::Extended;
inline const std::string kPgUp = Extended(pctest::kScanPgUp), kPgDn = Extended(pctest::kScanPgDn),
                         kUp = Extended(pctest::kScanUp), kDown = Extended(pctest::kScanDown),
                         kRight = Extended(pctest::kScanRight), kLeft = Extended(pctest::kScanLeft),
                         kHome = Extended(pctest::kScanHome), kEnd = Extended(pctest::kScanEnd),
                         kF10 = Extended(pctest::kScanF10), kF1 = Extended(pctest::kScanF1), kEsc("\x1b");

// What the machine showed while the pager waited for a key.
struct Wait {
  std::vector<sim::Cell> screen;
  u16 pageTop;
  u16 horizontalOffset;
  u8 messageShown;
  size_t videoWrites;  // video writes since the run began
};

struct Result {
  sim::End end;
  int exitCode;
  std::string stdoutText;
  std::vector<Wait> waits;       // one per ReadKey/ReadLine, in order
  std::vector<sim::Cell> final;  // the screen when the run ended
  int columns;
};

// A file in a fresh temporary folder, removed with the object.
class TempFile {
 public:
  explicit TempFile(const std::string& bytes) : path_(dir_.Write("file.txt", bytes)) {}
  const std::string& path() const { return path_; }

 private:
  pbtest::TempDir dir_;
  std::string path_;
};

inline Result RunPager(const std::string& commandTail, const std::string& keys, u16 equipment = kCga,
                       u16 paragraphs = 4096, u8 dosVersion = 5) {
  sim::Config config;
  config.equipmentWord = equipment;
  config.commandTail = commandTail;
  config.keys.assign(keys.begin(), keys.end());
  config.bufferParagraphs = paragraphs;
  config.dosVersion = dosVersion;
  Result result;
  result.columns = ColumnsOf(equipment);
  // The wait hook is installed on the machine that Run sets up, so Run is given an
  // entry that installs it first.
  static Result* current;
  static int columns;
  current = &result;
  columns = result.columns;
  result.end = sim::Run(config, [] {
    sim::Pc().onKeyWait = [] {
      sim::Machine& pc = sim::Pc();
      current->waits.push_back({pc.Screen(columns), PageTop, HorizontalOffset, MessageShown, pc.videoWrites.size()});
    };
    ProgramMain();
  });
  result.exitCode = sim::Pc().exitCode;
  result.stdoutText = sim::Pc().stdoutText;
  result.final = sim::Pc().Screen(result.columns);
  return result;
}

// Runs the pager on a file holding `bytes`.
inline Result RunOnFile(const std::string& bytes, const std::string& keys, u16 equipment = kCga,
                        u16 paragraphs = 4096) {
  TempFile file(bytes);
  return RunPager(file.path(), keys, equipment, paragraphs);
}

// Lines "Line 1" ... "Line n", each ended by CR LF.
inline std::string NumberedLines(int n) {
  std::string text;
  for (int i = 1; i <= n; ++i) text += "Line " + std::to_string(i) + "\r\n";
  return text;
}

// The characters of row `row` as text, trailing blanks removed.
inline std::string RowText(const std::vector<sim::Cell>& screen, int columns, int row) {
  std::string text;
  for (int c = 0; c < columns; ++c) text += char(screen[row * columns + c].ch);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

inline const char kTopBanner[] = "\xCD\xCD\xCD Top of File \xCD\xCD\xCD [Esc=Quit PgUp/PgDn]";
inline const char kEndBanner[] = "\xCD\xCD\xCD   End of File  \xCD\xCD\xCD";

}  // namespace pagertest
