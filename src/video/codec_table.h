#pragma once
// Internal to the AVI writer: how each offered codec is driven through libavcodec. Kept free of
// libav headers; pixel formats are libav's names.

#include <span>

namespace qc::detail {

// How a quality figure (0 to 10000, or -1 for the codec's default) reaches the encoder.
enum class TQualityControl {
  qcNone,    // lossless, or the encoder has no quality knob
  qcQScale,  // fixed quantiser 1 (best) to 31
  qcCrf,     // x264 constant rate factor 0 (best) to 51
};

struct TCodecEntry {
  const char* Id;
  const char* Name;
  const char* Encoder;      // libavcodec encoder name; nullptr for raw
  const char* PixelFormat;  // what the encoder is fed
  bool Lossless;
  TQualityControl Quality;
  int DefaultQuantiser;  // used when Quality is -1 (qscale or crf)
  bool DataRate;         // the encoder can aim at a bit rate
};

std::span<const TCodecEntry> CodecTable();

}  // namespace qc::detail
