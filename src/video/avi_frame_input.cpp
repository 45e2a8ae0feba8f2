// What the AVI writer publishes about the frames it takes: their place in memory and the row
// layout each codec takes best.

#include <cstring>

#include "video/avi_compressor.h"
#include "video/avi_file_writer.h"
#include "video/codec_list.h"
#include "video/codec_table.h"

namespace qc {

static_assert(TAVICompressor::kFrameAlignment == TAviFileWriter::kDirectAlignment);
static_assert(TAVICompressor::kFramePhase == TAviFileWriter::kDirectPhase);

uint16_t TAVICompressor::InputBitCount(const std::string& codecId) {
  const auto codec = FindCodec(codecId);
  if (!codec) return 24;
  for (const auto& entry : detail::CodecTable()) {
    if (codec->Id != entry.Id || !entry.Encoder) continue;
    // Codecs that store 32-bit pixels take the screen's own layout; converting them to 24 bits
    // first would only have libswscale widen them again.
    if (std::strcmp(entry.PixelFormat, "bgr0") == 0) return 32;
  }
  return 24;
}

}  // namespace qc
