#pragma once
// The video codecs this build can write into an AVI file.

#include <optional>
#include <string>
#include <vector>

namespace qc {

// The codec id of the uncompressed stream (bottom-up 24-bit DIB rows as they are).
inline constexpr const char* kRawCodecId = "raw";

struct TCodecInfo {
  std::string Id;    // short name for command lines and profiles ("ffv1")
  std::string Name;  // what a person sees ("FFV1")
  bool Lossless = false;
  unsigned FourCC = 0;  // AVI stream handler code, first character in the lowest byte; 0 for raw
};

// Thread-safe. "Full frames (uncompressed)" first, then every codec of our list whose encoder
// the installed libavcodec has, in a fixed order.
std::vector<TCodecInfo> AvailableCodecs();

// Thread-safe. The available codec whose id equals text (ignoring case) or whose four-character
// code equals its first four characters; an empty text, "DIB " or all zeros means raw.
std::optional<TCodecInfo> FindCodec(const std::string& text);

}  // namespace qc
