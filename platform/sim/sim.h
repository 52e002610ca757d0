// SPDX-License-Identifier: MIT
// The simulated PC: a model of the machine the programs were made for, on which
// the tests and the tools run the real program logic. It holds the equipment word,
// text video memory at B800h and B000h, the retrace bit, the cursor, the DOS version,
// the program segment prefix, a key queue, standard output, the exit code, the
// memory behind the program, the timer and speaker ports, and the score.
//
// Only code outside the program logic (tests, tools) includes this header.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/findings.h"
#include "platform/pc.h"
#include "platform/score.h"
#include "platform/shared/notes.h"
#include "platform/types.h"

namespace sim {

// What the machine is like when a run starts.
struct Config {
  u16 equipmentWord = 0x0000;     // bits 4-5: 00 EGA/VGA, 01 40 columns, 10 80 columns, 11 mono
  u8 dosVersion = 5;
  std::string commandTail;        // the text after the program's name
  u16 bufferParagraphs = 4096;    // paragraphs from the text buffer's start to the memory top
  std::vector<u8> keys;           // bytes that ReadKey and ReadLine take, in order
  u16 cursorShape = kModeSetCursorShape;  // shape before the program starts
};

// How a run ended.
enum class End { Exit, KeysOut };

// One cell of video memory: character then attribute, as on the PC.
struct Cell {
  u8 ch = u8(kModeSetBlank);  // a mode set's blank
  u8 attr = u8(kModeSetBlank >> 8);
  bool operator==(const Cell&) const = default;
};

// The machine's state, open to inspection after (or during) a run.
struct Machine {
  Config config;

  // Display.
  Cell colourMemory[kColourMemoryCells];  // B800h, page 0 at the start
  Cell monoMemory[kMonoMemoryCells];      // B000h
  u16 selectedSegment = 0;        // what SelectVideoMemory chose (0 before)
  int videoMode = -1;             // last mode set, -1 when none was set
  u16 cursorShape = kModeSetCursorShape;
  u8 cursorRow = 0, cursorColumn = 0;
  bool interruptsEnabled = true;
  bool retrace = false;           // port 3DAh bit 0; toggles on every read
  u32 retraceReads = 0;
  bool lastReadStartedRetrace = false;  // the previous status read saw 0 -> 1

  // Video writes, in order: cell index and segment. A write is "in retrace" when it
  // came right after a status read that began a retrace interval, with interrupts off.
  struct VideoWrite {
    u16 segment;
    u16 index;
    bool synced;   // at the start of a retrace interval, interrupts masked
  };
  std::vector<VideoWrite> videoWrites;

  // Memory behind the program.
  u16 programEnd = 0;             // paragraph ProgramEnd reported
  u16 stackParagraph = 0;         // where RunOnStack put the stack's end (0: not moved)
  u16 bufferParagraph = 0;        // where the text buffer was placed (0: not yet)
  u8 nearMemory[65536];           // the program's data segment, paragraph 0 = PSP
  u8 textBuffer[65536];
  u32 textReadsPastEnd = 0;       // reads of text buffer bytes behind the loaded content
  u32 textLimit = 65536;          // offsets at or above this count as "past the end"

  // DOS.
  std::string stdoutText;
  int exitCode = -1;
  size_t nextKey = 0;
  bool scanCodeNext = false;      // the last ReadKey gave 00h: a scan code follows
  std::vector<int> openHandles;   // host file descriptors behind DOS handles
  u32 readFileCalls = 0;

  // Timer and speaker.
  u8 port61 = 0x30;               // bits 2-7 as a PC leaves them; bits 0-1 the speaker
  std::vector<std::string> soundOps;   // "setup", "divisor D", "on", "off", "wait N"
  std::vector<std::pair<u16, u8>> portWrites;  // (port, value) in order
  u32 setupCalls = 0;

  // The score: each note, rest and pause the interpreter told of, with the count of
  // sound operations before it, and the lines of the listing they make (notes.h),
  // timed by the speaker operations.
  struct Told {
    PlayedNote note;
    size_t op;   // its operations begin at soundOps[op]
  };
  std::vector<Told> told;
  notes::LineTimer lineTimer;
  std::vector<notes::Line> lines;   // those whose next one has begun

  // Every line so far: the last one with the time it has had.
  std::vector<notes::Line> Lines() const;

  // The findings of the music-string interpreter (platform/findings.h), in the order
  // told, each with the count of sound operations before it.
  struct Found {
    FindingKind kind;
    u16 offset;
    u16 value;
    size_t op;
  };
  std::vector<Found> findings;

  // Called whenever the program waits for a key (ReadKey, except for the scan code
  // behind a 00h, and the start of ReadLine), before the key is taken; lets a test
  // snapshot the screen as the program waits.
  std::function<void()> onKeyWait;

  // Called at every read of a text buffer byte, with its offset.
  std::function<void(u16)> onTextRead;

  // The visible screen: columns x 25 cells of the memory the display shows.
  std::vector<Cell> Screen(int columns) const;
  // Rows of the visible screen as text (characters only), for readable test failures.
  std::string ScreenText(int columns) const;
};

// The machine of the current run.
Machine& Pc();

// Sets the machine up from `config` (video memory blank, 20h 07h) and runs `entry`
// on it until the program ends or asks for a key that is not there.
End Run(const Config& config, void (*entry)());

// Sets the machine up without running anything, for tests that call logic directly.
void Reset(const Config& config);

}  // namespace sim
