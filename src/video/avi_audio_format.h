#pragma once
// The sound stream an AVI file may carry beside its pictures.

#include <cstdint>
#include <string>
#include <vector>

namespace qc {

// What the sound stream's header (strh), format (strf) and name (strn) say.
struct TAviAudioFormat {
  bool Present() const { return !WaveFormat.empty(); }

  std::vector<uint8_t> WaveFormat;  // strf: a WAVEFORMATEX and any codec data after it
  uint32_t Scale = 0;               // strh dwScale and dwRate: Rate / Scale units a second
  uint32_t Rate = 0;
  uint32_t SampleSize = 0;      // bytes of one unit (the block alignment); 0: one chunk is one unit
  uint32_t BytesPerSecond = 0;  // for the file's data rate
  std::string Name;
};

// Integer PCM as recorded: one unit is one sample frame of all channels.
TAviAudioFormat PcmAudioFormat(uint32_t sampleRate, uint16_t channels, uint16_t bitsPerSample);

// MPEG audio layer 3 at a constant bit rate (kilobits a second), described by the
// MPEGLAYER3WAVEFORMAT players expect; the stream counts bytes (one unit is one byte).
// The rate the MP3 encoder of a streamed recording puts out for an input of inRate samples a
// second (it resamples): 32 kHz below 41 kHz, else 48 kHz from 48 kHz on, else 44.1 kHz.
uint32_t Mp3StreamRate(uint32_t inRate);

TAviAudioFormat Mp3AudioFormat(uint32_t sampleRate, uint16_t channels, uint32_t kiloBitsPerSecond);

}  // namespace qc
