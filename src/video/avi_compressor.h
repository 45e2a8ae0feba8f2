#pragma once
// The AVI writer of a recording: opens a file with one video stream after the codec choice,
// appends one frame per call, and completes the file when closed.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "video/avi_audio_format.h"
#include "video/avi_result.h"
#include "video/codec_chooser.h"

namespace qc {

class TAviFileWriter;
class TVideoEncoder;

// What the recording preparation asks of the stream.
struct TAVIStreamParams {
  uint32_t Width = 0;
  uint32_t Height = 0;
  std::string Handler;         // codec wanted first: an id of AvailableCodecs() or a 4-character
                               // code ("FFV1", "MJPG"); empty for full frames
  int32_t Quality = -1;        // 0 to 10000; -1 the codec's default
  uint32_t Rate = 0;           // frames per second
  std::string Name;            // stream name (UTF-8); at most 63 bytes are stored
  int32_t KeyFrameEvery = 0;   // frames between key frames (with kCompressKeyFrames)
  int32_t BytesPerSecond = 0;  // data rate (with kCompressDataRate)
  int32_t Flags = 0;           // kCompress* flags
  bool Compress = true;        // false: write the frames' rows as they are
  bool ShowDialog = false;     // ask the CodecChooser (only when Compress)
  uint16_t BitCount = 24;      // bits per pixel of the rows given to AddFrame: 24 or 32
  TAviAudioFormat Audio;       // a sound stream beside the pictures, when Present()
};

// Not thread-safe: used by one thread at a time (the main thread opens, the encode thread
// appends and closes).
class TAVICompressor {
 public:
  // Where the rows handed to AddFrame should lie in memory: kFramePhase bytes past a multiple of
  // kFrameAlignment. A large frame placed so goes to the disk without being copied; any other
  // place works too, through a copy.
  static constexpr size_t kFrameAlignment = 4096;
  static constexpr size_t kFramePhase = 8;
  // Bits per pixel of the rows codecId's encoder takes with the least work (24 or 32): a frame
  // in this layout reaches the codec without a conversion of ours. Raw frames: 24.
  static uint16_t InputBitCount(const std::string& codecId);

  TAVICompressor();
  virtual ~TAVICompressor();  // closes an open file
  TAVICompressor(const TAVICompressor&) = delete;
  TAVICompressor& operator=(const TAVICompressor&) = delete;

  // Replaces fileName by a new AVI file with one video stream (and a sound stream when
  // params.Audio is present). Returns 0 on success; -1 when the
  // codec choice was cancelled (the new file is deleted); otherwise a kAviErr* code, with
  // LastError() saying why and nothing left open. An open file is closed first.
  int32_t OpenFile(const std::string& fileName, const TAVIStreamParams& params);

  // Appends one frame: rows of BitCount bits per pixel, bottom row first, each padded to a
  // multiple of 4 bytes; size must be the whole image. Returns 0 or a kAviErr* code. FrameIndex
  // advances either way. Once a write into the file has failed, every later call fails at once
  // and CloseFile drops what the encoder still holds: the file keeps only frames that decode.
  // With owner, a codec that takes the rows as they are reads them in place and holds owner
  // until it is done with them (see TVideoEncoder::Encode): the rows must not change until then.
  int32_t AddFrame(const void* bits, size_t size, std::shared_ptr<const void> owner = nullptr);

  // Appends one chunk of sound (whole units of the sound stream's format) between frames.
  // Returns 0 or a kAviErr* code.
  int32_t AddAudio(const void* data, size_t size);
  // The sound stream's units written so far, and the file's size.
  uint64_t AudioUnitsWritten() const;
  uint64_t FileBytes() const;

  // Writes what the encoder still holds, the indexes and the totals, and closes the file.
  // Returns 0 or the first failure; harmless when closed (returns 0).
  int32_t CloseFile();

  bool IsOpen() const { return AVIFile != nullptr; }
  // Why the last call failed, for messages and logs.
  const std::string& LastError() const { return Error; }

  int32_t FrameIndex = 0;                 // position of the next frame
  int32_t SamplesWritten = 0;             // frames stored by the last AddFrame
  int32_t BytesWritten = 0;               // bytes stored by the last AddFrame
  uintptr_t OwnerWindow = 0;              // handed to the codec chooser as the dialog's parent
  ICodecChooser* CodecChooser = nullptr;  // asked when ShowDialog is set; not owned
  uint64_t SegmentLimit;                  // size of an OpenDML segment (lowered by tests)
  size_t DirectFrameBytes;  // smallest frame written past the page cache (lowered by tests)

 private:
  int32_t Fail(int32_t code, const std::string& why);
  int32_t WritePacket(const uint8_t* data, size_t size, bool keyFrame);

  std::unique_ptr<TAviFileWriter> AVIFile;          // the open file; null when closed
  std::unique_ptr<TVideoEncoder> CompressedStream;  // the codec; null for full frames
  size_t FrameBytes = 0;
  size_t RowStride = 0;
  bool WriteFailed = false;  // a packet could not be written into the open file
  std::string Error;
};

}  // namespace qc
