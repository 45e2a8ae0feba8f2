#pragma once
// The header scan the WAV writer runs before appending to an existing file: finds "RIFF"
// (after any leading junk), "WAVE", the format chunk, for IMA ADPCM the "fact" chunk, and the
// "data" chunk, skipping other chunks. It reads at most 4096 bytes from the stream's start.
// Pure; thread-safe on distinct streams.

#include <cstdint>

#include "audio/au_classes.h"

namespace qc {

struct TExistingWaveHeader {
  TWavType OldType = wtUnsupported;  // wtPCM, wtDVIADPCM, or wtUnsupported (not found/other)
  uint32_t OldRate = 0;
  uint16_t OldChannels = 0;
  uint16_t OldBits = 0;
  uint16_t BlockAlign = 0;   // format chunk bytes 12-13
  uint32_t FactSamples = 0;  // the sample count read from "fact"
  int32_t FactPos = 0;       // file offset of the fact chunk's sample count
  uint32_t DataSize = 0;     // the data size read
  int32_t DataSizePos = 0;   // file offset of the data chunk's size field
  int32_t HeaderBytes = 0;   // file offset of the first data byte
  int32_t RiffSizePos = 4;   // file offset of the RIFF size field
};

// Scans S from offset 0. Bad or hostile input gives OldType wtUnsupported; exceptions of the
// stream pass through.
TExistingWaveHeader ScanExistingWaveHeader(TAuStream& s);

}  // namespace qc
