/*
 * Decodes the compressed data of a wtACM WAV file as MP3 into interleaved little-endian 16-bit
 * PCM. LoadWave scans the header through the stream, and for a wtACM file LoadData copies the data
 * chunk into Compressed. ConvertToPcm then runs that buffer through the FFmpeg MP3 parser and
 * decoder. AppendFrame converts each decoded frame into PcmBytes, and the first usable frame fixes
 * PcmRate and PcmChannels. ConvertToPcm clears its outputs first, so each call starts afresh from
 * Compressed.
 */
#include "audio/wave_converter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

namespace qc {
namespace {

// Read the data chunk in pieces of this size, so its stored size is never trusted for memory.
constexpr std::size_t kLoadPiece = 1 << 16;

// Deleters for the FFmpeg objects that ConvertToPcm owns through unique_ptr, so every early return
// frees them.
struct TCodecContextFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct TParserFree {
  void operator()(AVCodecParserContext* p) const { av_parser_close(p); }
};
struct TPacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct TFrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};

// Scales a float sample to 16 bits with rounding and clamping: 0.5 gives 16384, and 1.0 gives
// 32768, which is clamped to 32767.
std::int16_t FloatToS16(float x) {
  const float scaled = std::nearbyint(x * 32768.0f);
  return static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

// Appends one decoded frame to out as interleaved 16-bit samples. Frames whose rate or channel
// count differ from the first one are dropped, so the output keeps one format.
bool AppendFrame(const AVFrame& frame, std::vector<uint8_t>& out, uint32_t& rate,
                 uint32_t& channels) {
  const int frameChannels = frame.ch_layout.nb_channels;
  // An empty or malformed frame is skipped without failing the decode.
  if (frameChannels <= 0 || frame.sample_rate <= 0 || frame.nb_samples <= 0) return true;
  // channels starts at zero, so the first usable frame fixes the format for the whole output.
  if (channels == 0) {
    channels = static_cast<uint32_t>(frameChannels);
    rate = static_cast<uint32_t>(frame.sample_rate);
  }
  if (static_cast<uint32_t>(frameChannels) != channels ||
      static_cast<uint32_t>(frame.sample_rate) != rate)
    return true;
  const auto format = static_cast<AVSampleFormat>(frame.format);
  const std::size_t samples = static_cast<std::size_t>(frame.nb_samples);
  const std::size_t start = out.size();
  // Grows out by two bytes per sample per channel: 1152 stereo samples add 4608 bytes.
  out.resize(start + samples * channels * 2);
  auto put = [&](std::size_t i, unsigned c, std::int16_t v) {
    // Sample i of channel c goes to byte offset start + (i * channels + c) * 2, low byte first.
    std::uint8_t* p = out.data() + start + (i * channels + c) * 2;
    p[0] = static_cast<std::uint8_t>(v & 0xFF);
    p[1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
  };
  for (unsigned c = 0; c < channels; ++c) {
    for (std::size_t i = 0; i < samples; ++i) {
      std::int16_t v;
      switch (format) {
        // Packed formats keep all channels interleaved in plane 0, while planar ones (S16P, FLTP)
        // give each channel its own plane.
        case AV_SAMPLE_FMT_S16:
          v = reinterpret_cast<const std::int16_t*>(frame.extended_data[0])[i * channels + c];
          break;
        case AV_SAMPLE_FMT_S16P:
          v = reinterpret_cast<const std::int16_t*>(frame.extended_data[c])[i];
          break;
        case AV_SAMPLE_FMT_FLT:
          v = FloatToS16(reinterpret_cast<const float*>(frame.extended_data[0])[i * channels + c]);
          break;
        case AV_SAMPLE_FMT_FLTP:
          v = FloatToS16(reinterpret_cast<const float*>(frame.extended_data[c])[i]);
          break;
        default:
          // Any other sample format fails the conversion, and ConvertToPcm then clears PcmBytes,
          // including the bytes already added here.
          return false;
      }
      put(i, c, v);
    }
  }
  return true;
}

}  // namespace

bool TWaveConverter::LoadWave(TAuStream& s) {
  const TWaveHeaderInfo info = ScanWaveHeader([&](std::uint8_t* dst, std::size_t n) {
    return static_cast<std::size_t>(s.Read(dst, static_cast<int64_t>(n)));
  });
  // Any other file type leaves Header, Compressed and PcmBytes untouched.
  if (info.FileType != wtACM) return false;
  LoadData(s, info);
  return true;
}

void TWaveConverter::LoadData(TAuStream& s, const TWaveHeaderInfo& info) {
  Header = info;
  Compressed.clear();
  PcmBytes.clear();
  std::size_t left = Header.DataSize;
  while (left > 0) {
    const std::size_t piece = std::min(left, kLoadPiece);
    const std::size_t at = Compressed.size();
    Compressed.resize(at + piece);
    const int64_t got = s.Read(Compressed.data() + at, static_cast<int64_t>(piece));
    Compressed.resize(at + static_cast<std::size_t>(std::max<int64_t>(got, 0)));
    // A short or failed read trims Compressed to what arrived and stops, so a stored size larger
    // than the file yields only the bytes present.
    if (got <= 0) break;
    left -= std::min(left, static_cast<std::size_t>(got));
  }
}

int TWaveConverter::ConvertToPcm() {
  PcmBytes.clear();
  PcmRate = 0;
  PcmChannels = 0;
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MP3);
  if (codec == nullptr) return AVERROR_DECODER_NOT_FOUND;
  std::unique_ptr<AVCodecContext, TCodecContextFree> context(avcodec_alloc_context3(codec));
  std::unique_ptr<AVCodecParserContext, TParserFree> parser(av_parser_init(AV_CODEC_ID_MP3));
  std::unique_ptr<AVPacket, TPacketFree> packet(av_packet_alloc());
  std::unique_ptr<AVFrame, TFrameFree> frame(av_frame_alloc());
  // All four objects are required; the unique_ptrs free whichever were made.
  if (!context || !parser || !packet || !frame) return AVERROR(ENOMEM);
  int result = avcodec_open2(context.get(), codec, nullptr);
  if (result < 0) return result;

  try {
    // The parser and decoder may read a little past the end of their input.
    Compressed.resize(Compressed.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    // The real length, kept so that the padding is removed again once parsing ends.
    const std::size_t dataBytes = Compressed.size() - AV_INPUT_BUFFER_PADDING_SIZE;

    auto drain = [&]() -> bool {
      for (;;) {
        const int r = avcodec_receive_frame(context.get(), frame.get());
        // EAGAIN means the decoder wants more input, and EOF follows the final flush.
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
        if (r < 0) return true;  // a damaged frame: go on with the next
        const bool ok = AppendFrame(*frame, PcmBytes, PcmRate, PcmChannels);
        av_frame_unref(frame.get());
        if (!ok) return false;
      }
    };
    auto decode = [&](AVPacket* p) -> bool {
      // A packet the decoder refuses is skipped, as players do with damaged frames.
      if (avcodec_send_packet(context.get(), p) < 0 && p == nullptr) return true;
      return drain();
    };

    const std::uint8_t* in = Compressed.data();
    std::size_t left = dataBytes;
    bool ok = true;
    // One more call with no input flushes the parser's last frame.
    for (bool flushing = false; ok;) {
      // Input is offered at most 1 MiB per call, because the parser takes an int size.
      const int inBytes = static_cast<int>(std::min<std::size_t>(left, 1 << 20));
      const int used = av_parser_parse2(parser.get(), context.get(), &packet->data, &packet->size,
                                        flushing ? nullptr : in, flushing ? 0 : inBytes,
                                        AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
      if (used < 0) break;
      if (!flushing) {
        in += used;
        left -= static_cast<std::size_t>(used);
        // Without this, a parser that consumes nothing and emits nothing would keep the loop
        // spinning on the same bytes.
        if (used == 0 && packet->size == 0) left = 0;  // the parser takes no more: flush
      }
      if (packet->size > 0) ok = decode(packet.get());
      // While flushing, the loop ends once the parser gives no more packets.
      if (flushing && packet->size == 0) break;
      if (left == 0) flushing = true;
    }
    // A final null packet drains the frames the decoder still holds.
    if (ok) ok = decode(nullptr);
    Compressed.resize(dataBytes);
    if (!ok) {
      PcmBytes.clear();
      // Returned when a frame came in a sample format AppendFrame cannot convert; no PCM is kept.
      return AVERROR_PATCHWELCOME;
    }
  } catch (const std::bad_alloc&) {
    PcmBytes.clear();
    PcmBytes.shrink_to_fit();
    return AVERROR(ENOMEM);
  }
  // Returns -1 when no frame was decoded, e.g. when the data holds no MP3 frames, and 0 on
  // success.
  if (PcmBytes.empty() || PcmChannels == 0 || PcmRate == 0) return -1;
  return 0;
}

}  // namespace qc
