/*
 * Lists the table's codecs that this build can write, and resolves a user's text to one of them.
 * AvailableCodecs keeps the raw entry plus each entry whose encoder the installed libavcodec has,
 * tagged with its RIFF code. FindCodec matches the text first by id, then as a four-character code
 * mapped to a libavcodec codec id and back to a listed entry.
 */
#include "video/codec_list.h"

#include <strings.h>

#include <cstring>

#include "core/le_bytes.h"
#include "video/codec_table.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace qc {

std::vector<TCodecInfo> AvailableCodecs() {
  const AVCodecTag* const tags[] = {avformat_get_riff_video_tags(), nullptr};
  std::vector<TCodecInfo> list;
  for (const auto& entry : detail::CodecTable()) {
    if (!entry.Encoder) {
      // Raw has no encoder, so it is always listed, with FourCC 0.
      list.push_back({entry.Id, entry.Name, entry.Lossless, 0});
      continue;
    }
    const AVCodec* codec = avcodec_find_encoder_by_name(entry.Encoder);
    if (!codec) continue;
    list.push_back({entry.Id, entry.Name, entry.Lossless, av_codec_get_tag(tags, codec->id)});
  }
  return list;
}

std::optional<TCodecInfo> FindCodec(const std::string& text) {
  auto codecs = AvailableCodecs();
  if (text.empty() || text == "DIB " || text.find_first_not_of('\0') == std::string::npos)
    return codecs.front();
  for (const auto& c : codecs)
    if (strcasecmp(c.Id.c_str(), text.c_str()) == 0) return c;
  // GetLe32 below reads four bytes, so shorter texts cannot be codes.
  if (text.size() < 4) return std::nullopt;
  // Any tag of the codec counts ("XVID" and "DIVX" find MPEG-4 Part 2), as long as it is the
  // libavcodec codec one of our entries encodes.
  const AVCodecTag* const tags[] = {avformat_get_riff_video_tags(), nullptr};
  const AVCodecID id =
      av_codec_get_id(tags, GetLe32(reinterpret_cast<const uint8_t*>(text.data())));
  if (id == AV_CODEC_ID_NONE) return std::nullopt;
  for (const auto& entry : detail::CodecTable()) {
    if (!entry.Encoder) continue;
    const AVCodec* codec = avcodec_find_encoder_by_name(entry.Encoder);
    if (!codec || codec->id != id) continue;
    // Searching the list returns only entries whose encoder is actually installed.
    for (const auto& c : codecs)
      if (c.Id == entry.Id) return c;
  }
  return std::nullopt;
}

}  // namespace qc
