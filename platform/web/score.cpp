// SPDX-License-Identifier: MIT
// platform/score.h in the browser: while the page asks for the MIDI file of its
// strings (strings.cpp), each note the interpreter tells of and each speaker
// operation (speaker.cpp) go to the line timer of platform/shared/notes.h, whose lines
// become the MIDI file of platform/shared/midi.h, the same code and so the same bytes
// as the Linux bravolt's -o FILE.mid. The bytes go to the page (midi_bytes) in order,
// the header first, which holds the length the first of two runs counted.
#include "platform/score.h"

#include "platform/shared/midi.h"
#include "platform/shared/notes.h"
#include "platform/web/web.h"

namespace {

notes::LineTimer lineTimer;
bool timing = false;
midi::Writer writer;

// Bytes on their way to the page, handed over when this is full and at the end.
u8 held[4096];
u32 heldCount = 0;

void Flush() {
  if (heldCount > 0) web::ImportMidiBytes(held, heldCount);
  heldCount = 0;
}

void Put(void*, const u8* bytes, u32 count) {
  for (u32 i = 0; i < count; ++i) {
    if (heldCount == sizeof held) Flush();
    held[heldCount++] = bytes[i];
  }
}

void AddLine(void*, const notes::Line& line) { midi::Add(writer, line); }

}  // namespace

namespace web {

void StartMidi(bool write, uint64_t trackBytes) {
  lineTimer = notes::LineTimer{};
  lineTimer.done = AddLine;
  timing = true;
  midi::Start(writer, midi::kDefaultProgram, write ? Put : nullptr, nullptr);
  if (!write) return;
  u8 header[midi::kHeaderBytes];
  midi::Header(u32(trackBytes), header);
  Put(nullptr, header, midi::kHeaderBytes);
}

uint64_t EndMidi() {
  notes::Finish(lineTimer);
  timing = false;
  uint64_t bytes = midi::Finish(writer);
  Flush();
  return bytes;
}

void ScoreSpeaker(bool on) {
  if (timing) notes::Speaker(lineTimer, on);
}

void ScoreWait(u16 units) {
  if (timing) notes::Wait(lineTimer, units);
}

}  // namespace web

void NotePlayed(const PlayedNote& note) {
  if (timing) notes::Tell(lineTimer, note);
}
