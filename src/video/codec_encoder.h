#pragma once
// One libavcodec video encoder fed with bottom-up BGR rows, for the AVI writer.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "video/codec_chooser.h"

namespace qc {

struct TEncoderSettings {
  uint32_t Width = 0;
  uint32_t Height = 0;
  uint32_t Rate = 0;       // frames per second
  uint16_t BitCount = 24;  // of the rows handed to Encode: 24 (BGR) or 32 (BGRX)
  TCodecOptions Options;   // codec id and its options
};

// Receives one compressed frame; returns 0 or an AVI result code, which Encode passes on.
using TPacketSink = std::function<int32_t(const uint8_t* data, size_t size, bool keyFrame)>;

// Not thread-safe: one thread at a time. The encoder runs libavcodec's own worker threads.
class TVideoEncoder {
 public:
  // Opens the encoder of settings.Options.CodecId (not raw). Throws std::runtime_error with the
  // reason when the codec is missing or refuses the settings.
  explicit TVideoEncoder(const TEncoderSettings& settings);
  ~TVideoEncoder();
  TVideoEncoder(const TVideoEncoder&) = delete;
  TVideoEncoder& operator=(const TVideoEncoder&) = delete;

  // The stream handler code for the AVI headers, first character in the lowest byte.
  uint32_t FourCC() const;
  // Bits per pixel as the codec declares its coded frames (the format's biBitCount).
  uint16_t CodedBitCount() const;
  // Codec set-up data stored after the format header; empty when the codec has none.
  std::span<const uint8_t> ExtraData() const;

  // Compresses one frame: rows bottom row first, stride bytes apart. Every packet that is ready
  // (frame-threaded codecs deliver a few frames late) goes to sink, in order. Returns 0, the
  // first non-zero sink result, or kAviErrCompressor (with LastError set).
  // Without owner the rows are copied or converted before Encode returns. With owner, rows the
  // codec takes as they are (32-bit rows for a bgr0 codec) are read where they lie, and owner is
  // held until the codec is done with them, which may be after Encode returns: the rows must
  // not change while owner is held.
  int32_t Encode(const uint8_t* rows, size_t stride, const TPacketSink& sink,
                 std::shared_ptr<const void> owner = nullptr);
  // Drains the frames still in the encoder into sink. Further calls do nothing.
  int32_t Flush(const TPacketSink& sink);

  const std::string& LastError() const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> Impl;
};

}  // namespace qc
