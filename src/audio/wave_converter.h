#pragma once
// Turns the MPEG Layer-3 sound of a WAV file (format tag 0x55) into 16-bit PCM in memory, with
// the system's MP3 decoder (libavcodec). Used by the WAV reader when it opens such a file.
// One thread at a time per object.

#include <cstdint>
#include <vector>

#include "audio/au_classes.h"
#include "audio/wave_header_scan.h"

namespace qc {

class TWaveConverter {
 public:
  // Reads a WAV header from the stream's position and then the "data" chunk's body (as much
  // of it as the stream holds). False when the stream holds no MPEG Layer-3 WAV header.
  // Exceptions of the stream pass through.
  bool LoadWave(TAuStream& s);
  // The same when the header has been scanned already and S stands at the first data byte.
  void LoadData(TAuStream& s, const TWaveHeaderInfo& info);

  // Decodes what LoadWave loaded. Returns 0 on success, else a negative error code (the
  // decoder's, or -1 when it produced no sound). Never throws.
  int ConvertToPcm();

  // After a successful ConvertToPcm: interleaved little-endian 16-bit frames and their format.
  std::vector<uint8_t>& Pcm() { return PcmBytes; }
  uint32_t Rate() const { return PcmRate; }
  uint32_t Channels() const { return PcmChannels; }

 private:
  TWaveHeaderInfo Header;
  std::vector<uint8_t> Compressed;
  std::vector<uint8_t> PcmBytes;
  uint32_t PcmRate = 0;
  uint32_t PcmChannels = 0;
};

}  // namespace qc
