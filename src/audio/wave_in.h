#pragma once
// TWaveIn: the pipeline source that reads a RIFF/WAVE file and hands out its sound as PCM.
// PCM is handed out as stored; IMA ADPCM and Microsoft ADPCM are decoded one block per refill;
// MPEG Layer-3 in WAV (format tag 0x55) is decoded as a whole into memory when the file opens.
// A file without a usable format opens with no format (all zero), so its start fails and the
// source hands out nothing.
//
// Threads: configured on the main thread; the format getters may run there too (they open the
// file under OpenLock); blocks are delivered on the reading sink's worker (DataLock).

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/au_classes.h"
#include "audio/wave_header_scan.h"

namespace qc {

// Sample rates of sound worth converting: below or above these a header is taken as broken.
constexpr uint32_t kMinSampleRate = 1000;
constexpr uint32_t kMaxSampleRate = 768000;

class TWaveIn : public TAuFileIn {
 public:
  TWaveIn();
  ~TWaveIn() override;

  // Places the stream so that the next block starts at frame Sample of the data (negative
  // counts as 0). False, with the stream left alone, when the file holds no usable format.
  // The reading thread only (the start and the loop restart call it under DataLock).
  bool PositionAtSample(int64_t& sample) override;

  // Open the file when needed and return what its header says. Any one thread, not while a
  // sink reads the source.
  TWavType GetFileType();
  // Offset of the first data byte in the file (0 for converted MPEG sound, held in memory).
  int64_t GetDataStart();

 protected:
  void OpenSourceFile() override;
  void CloseSourceFile() override;
  void ProduceBlock(uint8_t*& buffer, uint32_t& bytes) override;

 private:
  // Reads and decodes the next ADPCM block into Samples; BufferLast 0 when there is none.
  void RefillAdpcm();
  // Seeks to DataStart + Offset (clamped so that the sum cannot overflow).
  void SeekInData(uint64_t offset);
  bool OpenConverted();
  // Reads the floats behind Want bytes of 32-bit integer samples and converts them into Dest;
  // returns the bytes placed there.
  int64_t ReadFloats(uint8_t* dest, int64_t want);

  static constexpr uint32_t kBlockBytes = 16384;  // PCM bytes handed out per refill at most

  std::vector<int16_t> Samples;  // block buffer; byte n (1-based) of it is handed out
  TWavType FileType = wtUnsupported;
  TWaveHeaderInfo Header;          // what the header scan found
  std::vector<uint8_t> BlockData;  // one compressed block as read
  uint32_t SkipFrames = 0;         // frames of the next decoded block before the position
  int64_t DataStart = 0;
  int64_t DataBytes = 0;           // the data chunk's bytes in the file, -1 unknown
  uint32_t FloatBits = 0;          // 32 or 64 for IEEE float data, else 0
  std::vector<uint8_t> FloatData;  // float samples as read

  std::unique_ptr<TAuStream> OwnStream;  // the file, when this source opened it
  std::unique_ptr<TAuMemoryStream> ConvertedStream;
  TAuStream* OriginalStream = nullptr;  // the file stream while converted data is read
  bool OriginalGiven = false;
};

}  // namespace qc
