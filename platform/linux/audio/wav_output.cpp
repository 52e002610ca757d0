// SPDX-License-Identifier: MIT
// Sound into a WAV file: the same speaker operations and square wave as on the
// audio device, rendered as fast as the disk takes them. Mono, 16-bit, 48 kHz. The
// length is known before the first sample (the player's dry run), so the header
// goes out first and is never rewritten: standard output serves as well as a file.
#include <cstring>

#include "platform/linux/audio/file_output.h"
#include "platform/linux/audio/sinks.h"
#include "platform/linux/process/end.h"
#include "platform/linux/process/messages.h"

namespace {

constexpr u16 kChannels = 1;
constexpr u16 kBitsPerSample = 16;
constexpr u32 kHeaderBytes = 44;
// The sizes in the header are 32 bits.
constexpr uint64_t kLongestData = 0xFFFFFFFFull - 36;

struct WavState {
  audio::OutputFile file;
  uint64_t expectedBytes = 0;  // what the header says, and the header
};
WavState wav;

void PutU16(u8* at, u16 value) {
  at[0] = u8(value);
  at[1] = u8(value >> 8);
}

void PutU32(u8* at, u32 value) {
  PutU16(at, u16(value));
  PutU16(at + 2, u16(value >> 16));
}

void WriteBytes(const u8* bytes, size_t length) { audio::WriteOutputFile(wav.file, bytes, length); }

// The canonical 44-byte header of a PCM file with `bytes` bytes of samples.
void WriteHeader(u32 bytes) {
  u8 header[kHeaderBytes];
  std::memcpy(header, "RIFF", 4);
  PutU32(header + 4, 36 + bytes);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  PutU32(header + 16, 16);  // size of the format chunk
  PutU16(header + 20, 1);   // PCM
  PutU16(header + 22, kChannels);
  PutU32(header + 24, audio::kSampleRate);
  PutU32(header + 28, audio::kSampleRate * kChannels * kBitsPerSample / 8);
  PutU16(header + 32, kChannels * kBitsPerSample / 8);
  PutU16(header + 34, kBitsPerSample);
  std::memcpy(header + 36, "data", 4);
  PutU32(header + 40, bytes);
  WriteBytes(header, kHeaderBytes);
}

// The end step: the file is complete and closed.
void Finish() { audio::CloseOutputFile(wav.file, wav.expectedBytes); }

}  // namespace

namespace audio {

void OpenWav(const char* path, uint64_t totalSamples) {
  uint64_t dataBytes = totalSamples * sizeof(i16);
  if (dataBytes > kLongestData) lnx::Fail("the music is too long for a WAV file (more than 12 hours)");
  wav.expectedBytes = kHeaderBytes + dataBytes;
  CreateOutputFile(wav.file, path);
  WriteHeader(u32(dataBytes));
  lnx::AtEnd(Finish);
}

void WriteWav(const i16* samples, size_t count) {
  u8 bytes[4096];
  while (count > 0) {
    size_t n = count < sizeof bytes / 2 ? count : sizeof bytes / 2;
    for (size_t i = 0; i < n; ++i) PutU16(bytes + 2 * i, u16(samples[i]));
    WriteBytes(bytes, n * 2);
    samples += n;
    count -= n;
  }
}

}  // namespace audio
