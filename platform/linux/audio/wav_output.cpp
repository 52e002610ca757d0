// Sound into a WAV file: the output of bravolt-wav, which renders the tune through
// the same speaker operations and square wave as bravolt, as fast as the disk takes
// it. The file is named by the first argument; mono, 16-bit, 48 kHz.
#include <cstdio>
#include <cstring>

#include "platform/linux/audio/output.h"
#include "platform/linux/process.h"

namespace {

constexpr u32 kSampleRate = 48000;
constexpr u16 kChannels = 1;
constexpr u16 kBitsPerSample = 16;
constexpr u32 kHeaderBytes = 44;

std::FILE* file = nullptr;
u32 dataBytes = 0;

void PutU16(u8* at, u16 value) {
  at[0] = u8(value);
  at[1] = u8(value >> 8);
}

void PutU32(u8* at, u32 value) {
  PutU16(at, u16(value));
  PutU16(at + 2, u16(value >> 16));
}

// The canonical 44-byte header of a PCM file with `bytes` bytes of samples.
void WriteHeader(u32 bytes) {
  u8 header[kHeaderBytes];
  std::memcpy(header, "RIFF", 4);
  PutU32(header + 4, 36 + bytes);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  PutU32(header + 16, 16);  // size of the format chunk
  PutU16(header + 20, 1);   // PCM
  PutU16(header + 22, kChannels);
  PutU32(header + 24, kSampleRate);
  PutU32(header + 28, kSampleRate * kChannels * kBitsPerSample / 8);
  PutU16(header + 32, kChannels * kBitsPerSample / 8);
  PutU16(header + 34, kBitsPerSample);
  std::memcpy(header + 36, "data", 4);
  PutU32(header + 40, bytes);
  if (std::fseek(file, 0, SEEK_SET) != 0 || std::fwrite(header, 1, kHeaderBytes, file) != kHeaderBytes)
    lnx::Fail("cannot write the WAV file");
}

// The end step: the header gets the real sizes and the file is closed.
void Finish() {
  if (!file) return;
  WriteHeader(dataBytes);
  bool closed = std::fclose(file) == 0;
  file = nullptr;
  if (!closed) lnx::Fail("cannot write the WAV file");
}

}  // namespace

namespace audio {

u32 OpenOutput() {
  if (lnx::ArgumentCount() != 2) lnx::Fail("usage: bravolt-wav OUT.wav");
  file = std::fopen(lnx::Arguments()[1], "wb");
  if (!file) lnx::Fail("cannot create the WAV file");
  WriteHeader(0);
  lnx::AtEnd(Finish);
  return kSampleRate;
}

void WriteOutput(const i16* samples, size_t count) {
  u8 bytes[2048];
  while (count > 0) {
    size_t n = count < sizeof bytes / 2 ? count : sizeof bytes / 2;
    for (size_t i = 0; i < n; ++i) PutU16(bytes + 2 * i, u16(samples[i]));
    if (std::fwrite(bytes, 2, n, file) != n) lnx::Fail("cannot write the WAV file");
    dataBytes += u32(n * 2);
    samples += n;
    count -= n;
  }
}

}  // namespace audio
