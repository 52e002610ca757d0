// SPDX-License-Identifier: MIT
// The listing of the notes and their MIDI file (see score_output.h).
#include "platform/linux/audio/score_output.h"

#include <cstring>

#include "platform/linux/audio/file_output.h"
#include "platform/linux/audio/score.h"
#include "platform/linux/process/messages.h"
#include "platform/shared/midi.h"
#include "platform/shared/notes.h"

namespace audio {
namespace {

// Turns a run's timed lines into text or MIDI bytes. The line timer calls ListLine or MidiLine,
// and both ways end in Put's buffer. The two views share timer, buffer and file, so one must end
// before the other starts.
notes::LineTimer lineTimer;

// What goes to the file, in writes of up to this many bytes.
OutputFile file;
bool toFile = false;
u8 held[65536];
size_t heldCount = 0;

midi::Writer writer;
uint64_t expectedBytes = 0;

void Flush() {
  WriteOutputFile(file, held, heldCount);
  heldCount = 0;
}

void Put(const void* bytes, size_t count) {
  // Nothing splits a piece, so each must fit the buffer by itself: with 65,530 bytes held, 10 more
  // flush those first.
  if (heldCount + count > sizeof held) Flush();
  std::memcpy(held + heldCount, bytes, count);
  heldCount += count;
}

void ListLine(void*, const notes::Line& line) {
  char text[notes::kLineRoom];
  Put(text, notes::Format(line, text));
}

void MidiLine(void*, const notes::Line& line) { midi::Add(writer, line); }

void MidiBytes(void*, const u8* bytes, u32 count) { Put(bytes, count); }

void Follow(void (*done)(void*, const notes::Line&)) {
  // A fresh timer, so that the counting run leaves no state to the writing run.
  lineTimer = notes::LineTimer{};
  lineTimer.done = done;
  TimeLines(&lineTimer);
}

void StopFollowing() {
  notes::Finish(lineTimer);
  TimeLines(nullptr);
}

}  // namespace

void StartListing() {
  Follow(ListLine);
  CreateOutputFile(file, "-");
  // Without the terminating zero.
  Put(notes::kHeader, sizeof notes::kHeader - 1);
}

void EndListing() {
  StopFollowing();
  Flush();
  CloseOutputFile(file, file.written);
}

void StartMidi(const char* path, u8 program, uint64_t trackBytes) {
  Follow(MidiLine);
  toFile = path != nullptr;
  midi::Start(writer, program, toFile ? MidiBytes : nullptr, nullptr);
  if (!toFile) return;
  // The header takes the length as 32 bits: 4,294,967,295 passes, one more ends the program before
  // the file is created.
  if (trackBytes > 0xFFFFFFFFull) lnx::Fail("the music is too long for a MIDI file");
  expectedBytes = midi::kHeaderBytes + trackBytes;
  CreateOutputFile(file, path);
  u8 header[midi::kHeaderBytes];
  midi::Header(u32(trackBytes), header);
  Put(header, sizeof header);
}

uint64_t EndMidi() {
  StopFollowing();
  // Before Flush, so that bytes still coming from the writer reach the file.
  uint64_t bytes = midi::Finish(writer);
  if (toFile) {
    Flush();
    CloseOutputFile(file, expectedBytes);
  }
  return bytes;
}

}  // namespace audio
