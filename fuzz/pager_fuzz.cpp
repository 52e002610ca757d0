// SPDX-License-Identifier: MIT
// libFuzzer target: the pager's logic on the simulated PC, driven by a file, a
// display kind, a memory size and a sequence of keys (searches included). After every
// key the state that the pager promises is checked; any broken promise aborts with a
// message, which libFuzzer reports as a crash together with the input.
//
// Input layout:
//   byte 0     options: bits 0-1 the display kind (bits 4-5 of the equipment word),
//              bits 2-4 the memory behind the program (kParagraphChoices), bits 5-7 how
//              the file is stretched (kStretchChoices)
//   byte 1     N (its low 5 bits), the length of the key program: up to 31 tokens,
//              which keeps a run short enough for millions of runs
//   N bytes    the key program, one token per byte (see AppendKeys)
//   the rest   the file's bytes
//
// The file is written to a temporary file once per input: the logic opens and reads
// it through the simulated PC's OpenFile and ReadFile, as it would any file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pager/key_loop.h"
#include "pager/page.h"
#include "pager/screen.h"
#include "pager/search.h"
#include "pager/status_rows.h"
#include "pager/text_buffer.h"
#include "platform/program.h"
#include "platform/sim/sim.h"

namespace {

// ---- The input ----------------------------------------------------------------------

// Paragraphs from the text buffer's start to the memory top: the full 64 KiB, the
// smallest memory that still holds both banners (5 paragraphs, 80 bytes), and sizes
// in between and beyond.
constexpr u16 kParagraphChoices[8] = {4096, 5, 6, 64, 1024, 4095, 4097, 65535};

// How long the file is made by repeating its bytes: mostly as given (0), in one case
// of eight exactly the full read count, in one well beyond 64 KiB. Files that fill
// the buffer make every key scan tens of kilobytes, so they are kept to a quarter.
constexpr size_t kFullReadCount = 65469;
constexpr size_t kStretchChoices[8] = {0, 0, 0, 0, 0, 0, kFullReadCount, 100000};

constexpr u8 kMaxProgram = 31;
constexpr u8 kCR = 0x0D, kLF = 0x0A, kEndMarker = 0x1A;
constexpr int kRows = 25;

// Scan codes the key loop does not act on (F1, F2, Ins, Del, Ctrl-Left, Alt-X).
constexpr u8 kOtherScanCodes[6] = {0x3B, 0x3C, 0x52, 0x53, 0x73, 0x2D};
// Plain bytes the key loop does not act on; 0Dh and 08h would be line editing in
// the search input but are plain keys here.
constexpr u8 kOtherBytes[8] = {'a', 'Z', ' ', 0x0D, 0x08, 0x7F, 0xE0, '?'};

// Turns the key program into the bytes the keyboard delivers. A token's high nibble
// chooses the key, its low nibble a detail:
//   0-8   PgUp, PgDn, Up, Down, Right, Left, Home, End, F10 (00h and the scan code)
//   9     an extended key the loop ignores;   10  a plain byte it ignores
//   11    "/" and a search text of (low nibble) bytes taken from the following tokens,
//         raw (0Dh ends the line early, 08h rubs out), then Enter
//   12    "/" and a search text copied from the file: the next two tokens give its
//         offset in the file, the low nibble + 1 its length; every second letter's
//         case is swapped, then Enter
//   13    the low nibble + 1 presses of Right, then as many of Left and one more
//   14    Esc when the low nibble is Fh, otherwise F10
//   15    the next token as one raw byte
void AppendKeys(const u8* program, size_t length, const std::vector<u8>& file, std::vector<u8>* keys) {
  auto extended = [keys](u8 scan) {
    keys->push_back(0x00);
    keys->push_back(scan);
  };
  static constexpr u8 kActedOn[9] = {kScanPgUp, kScanPgDn, kScanUp, kScanDown, kScanRight,
                                     kScanLeft, kScanHome, kScanEnd, kScanF10};
  for (size_t i = 0; i < length; ++i) {
    u8 kind = program[i] >> 4, detail = program[i] & 0x0F;
    switch (kind) {
      case 9: extended(kOtherScanCodes[detail % std::size(kOtherScanCodes)]); break;
      case 10: keys->push_back(kOtherBytes[detail % std::size(kOtherBytes)]); break;
      case 11:
        keys->push_back(kKeySlash);
        for (u8 k = 0; k < detail && i + 1 < length; ++k) keys->push_back(program[++i]);
        keys->push_back(kCR);
        break;
      case 12: {
        keys->push_back(kKeySlash);
        size_t offset = 0;
        if (i + 2 < length) {
          offset = size_t(program[i + 1]) << 8 | program[i + 2];
          i += 2;
        }
        for (size_t k = 0; k <= detail && !file.empty(); ++k) {
          u8 b = file[(offset + k) % file.size()];
          if (k % 2 == 1 && ((b | 0x20) >= 'a' && (b | 0x20) <= 'z')) b ^= 0x20;
          keys->push_back(b);
        }
        keys->push_back(kCR);
        break;
      }
      case 13:
        for (u8 k = 0; k <= detail; ++k) extended(kScanRight);
        for (u8 k = 0; k <= detail + 1; ++k) extended(kScanLeft);
        break;
      case 14:
        if (detail == 0x0F) keys->push_back(kKeyEsc);
        else extended(kScanF10);
        break;
      case 15:
        if (i + 1 < length) keys->push_back(program[++i]);
        break;
      default: extended(kActedOn[kind]); break;
    }
  }
}

// ---- The checks ---------------------------------------------------------------------

[[noreturn]] void Broken(const char* what, long detail) {
  std::fprintf(stderr, "pager invariant broken: %s (%ld)\n", what, detail);
  std::abort();
}

// The offset of the final end marker that framing `file` must give, worked out from
// the loading rules on a copy: the text is read behind the 41-byte top banner (whose
// CR at offset 40 closes an empty text), at most one 1Ah and then one LF are dropped
// from its end, a CR is added unless one is there, and the 25-byte end banner follows.
u16 ExpectedEndMarker(const std::vector<u8>& file, u16 paragraphs) {
  constexpr u32 kTopBannerLength = 41, kEndBannerLength = 25, kReserved = 67;
  u32 capacity = u32(paragraphs < 4096 ? paragraphs : 4096) * 16;
  u32 readCount = capacity > kReserved ? capacity - kReserved : 0;
  u32 n = file.size() < readCount ? u32(file.size()) : readCount;
  auto at = [&](u32 offset) { return offset >= kTopBannerLength ? file[offset - kTopBannerLength] : kCR; };
  u32 p = kTopBannerLength + n - 1;
  if (at(p) == kEndMarker) --p;
  if (at(p) == kLF) --p;
  if (at(p) != kCR) ++p;
  return u16(p + kEndBannerLength);
}

// What a run is checked against, and how far the checks have got.
struct Run {
  int columns = 80;
  bool shadowed = false;
  u16 segment = 0xB800;
  u16 expectedEndMarker = 0;
  size_t waits = 0;
};
Run run;

bool IsLineStart(const u8* text, u16 p) {
  if (p == 0) return true;
  if (text[p - 1] == kCR) return text[p] != kLF;
  return text[p - 1] == kLF && p >= 2 && text[p - 2] == kCR;
}

bool StatusRowsBlank(const std::vector<sim::Cell>& screen) {
  for (int i = 23 * run.columns; i < kRows * run.columns; ++i) {
    if (!(screen[size_t(i)] == sim::Cell{0x20, 0x07})) return false;
  }
  return true;
}

// Checks every video write since the last check: in range, to the memory of the
// display kind, and in the shadowed case each one at the start of a retrace interval
// with interrupts masked. The record of writes is emptied once checked, so that a
// run's writes are looked at once and the record does not grow with the run.
void CheckVideoWrites() {
  sim::Machine& pc = sim::Pc();
  for (const sim::Machine::VideoWrite& w : pc.videoWrites) {
    if (w.index >= run.columns * kRows) Broken("video write outside the screen", w.index);
    if (w.segment != run.segment) Broken("video write to the wrong segment", w.segment);
    if (run.shadowed && !w.synced) Broken("shadowed video write not at a retrace start", w.index);
  }
  pc.videoWrites.clear();
  if (!run.shadowed && pc.retraceReads != 0) Broken("retrace status read without a shadow screen", pc.retraceReads);
}

// Runs whenever the pager waits for a key: after the first page and after every key.
void CheckAtKeyWait() {
  const sim::Machine& pc = sim::Pc();
  if (run.waits++ == 0 && EndMarkerOffset != run.expectedEndMarker) {
    Broken("EndMarkerOffset differs from the framing rules", EndMarkerOffset);
  }
  if (PageTop > EndMarkerOffset) Broken("PageTop behind the end marker", PageTop);
  if (!IsLineStart(pc.textBuffer, PageTop)) Broken("PageTop not at a line start", PageTop);
  if (pc.textReadsPastEnd != 0) Broken("text buffer read behind EndMarkerOffset", pc.textReadsPastEnd);
  CheckVideoWrites();
  if (!pc.interruptsEnabled) Broken("interrupts left masked", 0);

  std::vector<sim::Cell> screen = pc.Screen(run.columns);
  if ((MessageShown == 0) != StatusRowsBlank(screen)) Broken("MessageShown disagrees with the status rows", MessageShown);
  if (run.shadowed) {
    for (int i = 0; i < kRows * run.columns; ++i) {
      sim::Cell shadow{u8(Screen.shadow[i]), u8(Screen.shadow[i] >> 8)};
      if (!(screen[size_t(i)] == shadow)) Broken("shadow screen not shown at a key wait", i);
    }
  }
}

// The end of a run: Esc must have blanked the screen and given back the cursor shape.
void CheckEnd(sim::End end) {
  const sim::Machine& pc = sim::Pc();
  if (run.waits == 0) Broken("the pager never waited for a key", pc.exitCode);
  CheckVideoWrites();
  if (end == sim::End::KeysOut) return;
  if (pc.exitCode != 0) Broken("exit code after Esc", pc.exitCode);
  if (pc.cursorShape != SavedCursorShape) Broken("cursor shape not given back", pc.cursorShape);
  for (const sim::Cell& cell : pc.Screen(run.columns)) {
    if (!(cell == sim::Cell{0x20, 0x07})) Broken("screen not blank after Esc", cell.ch);
  }
}

// ---- The temporary file ---------------------------------------------------------------

std::string filePath;

void WriteFile(const std::vector<u8>& bytes) {
  std::FILE* f = std::fopen(filePath.c_str(), "wb");
  if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
    std::perror(filePath.c_str());
    std::abort();
  }
}

void RemoveFile() {
  unlink(filePath.c_str());
  rmdir(filePath.substr(0, filePath.rfind('/')).c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/pager-fuzz-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  filePath = std::string(pattern) + "/file.txt";
  std::atexit(RemoveFile);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  u8 options = data[0];
  size_t programLength = data[1] & kMaxProgram;
  if (programLength > size - 2) programLength = size - 2;
  const u8* program = data + 2;

  std::vector<u8> file(program + programLength, data + size);
  size_t stretch = kStretchChoices[options >> 5];
  if (stretch != 0 && !file.empty()) {
    size_t given = file.size();
    file.resize(stretch);
    for (size_t i = given; i < stretch; ++i) file[i] = file[i - given];
  }
  WriteFile(file);

  sim::Config config;
  config.equipmentWord = u16((options & 3) << 4);
  config.bufferParagraphs = kParagraphChoices[(options >> 2) & 7];
  config.commandTail = " " + filePath;
  AppendKeys(program, programLength, file, &config.keys);

  run = Run{};
  run.columns = ColumnsOf(config.equipmentWord);
  run.shadowed = (options & 3) == 0 || (options & 3) == 2;
  run.segment = (options & 3) == 3 ? 0xB000 : 0xB800;
  run.expectedEndMarker = ExpectedEndMarker(file, config.bufferParagraphs);

  sim::End end = sim::Run(config, [] {
    sim::Machine& pc = sim::Pc();
    pc.textLimit = u32(run.expectedEndMarker) + 1;
    pc.onKeyWait = CheckAtKeyWait;
    ProgramMain();
  });
  CheckEnd(end);
  return 0;
}
