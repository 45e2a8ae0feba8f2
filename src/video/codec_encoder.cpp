#include "video/codec_encoder.h"

#include <algorithm>
#include <future>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include "video/avi_result.h"
#include "video/codec_table.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <libyuv/convert.h>
#include <libyuv/convert_from_argb.h>

namespace qc {

namespace {

// FFV1 slices coded in parallel: several per core keeps every worker busy on frames whose
// busy parts (text, a moving window) sit in a few places. 24 is one of the slice counts the
// format can lay out (4 x 6).
constexpr int kFfv1Slices = 24;

// The x264 preset that keeps a 1920x1080 recording at 30 frames per second in real time on a
// few cores while still compressing a desktop well.
constexpr const char* kX264Preset = "veryfast";

// Pixel conversion runs in horizontal bands on this many threads at most: a 1920x1080 frame
// into full-range 4:2:0 (MJPEG) takes libswscale over 20 ms on one core, most of a frame's
// time at 30 frames per second. Bands are at least this many rows high.
constexpr unsigned kMaxBands = 4;
constexpr int kMinBandRows = 128;

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

const detail::TCodecEntry* FindEntry(const std::string& id) {
  for (const auto& entry : detail::CodecTable())
    if (entry.Encoder && id == entry.Id) return &entry;
  return nullptr;
}

// Quality 0..10000 onto a quantiser range [best, worst] (best is the smaller number).
double QuantiserFor(int32_t quality, double best, double worst) {
  const double q = std::clamp(quality, 0, 10000) / 10000.0;
  return worst - q * (worst - best);
}

}  // namespace

// One horizontal band of the picture, converted by its own libswscale context.
struct TBand {
  SwsContext* Sws = nullptr;
  int Top = 0;  // first row, counted from the top
  int Rows = 0;
};

// How the rows handed to Encode reach the encoder's picture.
enum class TInputPath {
  ipDirect,  // already in the codec's layout: read where they lie, or copied once
  ipYuv,     // into 4:2:0 planes by libyuv, several times faster than libswscale
  ipBands,   // libswscale, in bands side by side
};

// libyuv's BGR(X) to 4:2:0 conversions all have this shape.
using TYuvConvert = int (*)(const uint8_t* src, int srcStride, uint8_t* y, int yStride, uint8_t* u,
                            int uStride, uint8_t* v, int vStride, int width, int height);

// The AVBuffer of rows read in place holds their owner; libavcodec lets go of it, possibly on
// one of its own threads, once the codec is done with the rows.
void ReleaseRows(void* opaque, uint8_t* /*data*/) {
  delete static_cast<std::shared_ptr<const void>*>(opaque);
}

struct TVideoEncoder::TImpl {
  const detail::TCodecEntry* Entry = nullptr;
  AVCodecContext* Ctx = nullptr;
  TInputPath Path = TInputPath::ipBands;
  TYuvConvert YuvConvert = nullptr;
  std::vector<TBand> Bands;
  int ChromaShift = 0;  // rows of a chroma plane per row of the picture, as a shift
  AVBufferPool* Pool = nullptr;
  AVFrame* Frame = nullptr;
  AVPacket* Packet = nullptr;
  AVPixelFormat DstFormat = AV_PIX_FMT_NONE;
  int BufferSize = 0;
  int Width = 0;
  int Height = 0;
  int RowBytes = 0;  // of the pixels of one row handed to Encode
  int64_t NextPts = 0;
  uint32_t Tag = 0;
  bool Flushed = false;
  std::string Error;

  ~TImpl() {
    av_packet_free(&Packet);
    av_frame_free(&Frame);
    avcodec_free_context(&Ctx);
    av_buffer_pool_uninit(&Pool);
    for (auto& band : Bands) sws_freeContext(band.Sws);
  }

  // Converts or copies bottom-up rows (stride bytes apart) into frame.
  void Convert(const uint8_t* rows, ptrdiff_t stride, AVFrame* frame) const {
    if (Path == TInputPath::ipDirect) {
      av_image_copy_plane(frame->data[0], frame->linesize[0], rows + (Height - 1) * stride,
                          static_cast<int>(-stride), RowBytes, Height);
      return;
    }
    if (Path == TInputPath::ipYuv) {
      // A negative height reads the rows bottom-up.
      YuvConvert(rows, static_cast<int>(stride), frame->data[0], frame->linesize[0], frame->data[1],
                 frame->linesize[1], frame->data[2], frame->linesize[2], Width, -Height);
      return;
    }
    ConvertBands(rows, stride, frame);
  }

  // libswscale's conversion, the bands side by side.
  void ConvertBands(const uint8_t* rows, ptrdiff_t stride, AVFrame* frame) const {
    auto convert = [&](const TBand& band) {
      // Read the bottom-up rows top row first: start at the band's top row and step back.
      const uint8_t* const src[4] = {rows + (Height - 1 - band.Top) * stride, nullptr, nullptr,
                                     nullptr};
      const int srcStride[4] = {static_cast<int>(-stride), 0, 0, 0};
      uint8_t* dst[4] = {};
      for (int p = 0; p < 4 && frame->data[p]; ++p) {
        const int shift = (p == 1 || p == 2) ? ChromaShift : 0;
        dst[p] = frame->data[p] + (band.Top >> shift) * frame->linesize[p];
      }
      sws_scale(band.Sws, src, srcStride, 0, band.Rows, dst, frame->linesize);
    };
    std::vector<std::future<void>> others;
    for (size_t i = 1; i < Bands.size(); ++i) {
      try {
        others.push_back(std::async(std::launch::async, convert, std::cref(Bands[i])));
      } catch (const std::system_error&) {
        convert(Bands[i]);  // no thread to be had: convert it here
      }
    }
    convert(Bands[0]);
    for (auto& f : others) f.get();
  }

  int32_t Fail(const std::string& what, int code) {
    Error = what + ": " + AvError(code);
    return kAviErrCompressor;
  }

  // Hands every packet the encoder has ready to sink; keeps draining after a sink failure so
  // the encoder's output queue never blocks the next frame.
  int32_t Drain(const TPacketSink& sink) {
    int32_t result = kAviOk;
    for (;;) {
      const int rc = avcodec_receive_packet(Ctx, Packet);
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return result;
      if (rc < 0) return Fail("encoding failed", rc);
      const int32_t written = sink(Packet->data, static_cast<size_t>(Packet->size),
                                   (Packet->flags & AV_PKT_FLAG_KEY) != 0);
      if (result == kAviOk) result = written;
      av_packet_unref(Packet);
    }
  }
};

TVideoEncoder::TVideoEncoder(const TEncoderSettings& settings) : Impl(std::make_unique<TImpl>()) {
  auto& s = *Impl;
  const TCodecOptions& options = settings.Options;
  s.Entry = FindEntry(options.CodecId);
  if (!s.Entry) throw std::runtime_error("no encoder for codec '" + options.CodecId + "'");
  const AVCodec* codec = avcodec_find_encoder_by_name(s.Entry->Encoder);
  if (!codec)
    throw std::runtime_error(std::string("this libavcodec has no encoder '") + s.Entry->Encoder +
                             "'");
  if (settings.Width == 0 || settings.Height == 0 || settings.Width > 16384 ||
      settings.Height > 16384 || settings.Rate == 0 || settings.Rate > 1000)
    throw std::runtime_error("frame size or rate out of range");
  if (settings.BitCount != 24 && settings.BitCount != 32)
    throw std::runtime_error("encoders take 24- or 32-bit rows");

  s.DstFormat = av_get_pix_fmt(s.Entry->PixelFormat);
  const int width = static_cast<int>(settings.Width);
  s.Height = static_cast<int>(settings.Height);

  s.Ctx = avcodec_alloc_context3(codec);
  s.Frame = av_frame_alloc();
  s.Packet = av_packet_alloc();
  if (!s.Ctx || !s.Frame || !s.Packet) throw std::runtime_error("out of memory");
  AVCodecContext* ctx = s.Ctx;
  ctx->width = width;
  ctx->height = s.Height;
  ctx->pix_fmt = s.DstFormat;
  ctx->time_base = AVRational{1, static_cast<int>(settings.Rate)};
  ctx->framerate = AVRational{static_cast<int>(settings.Rate), 1};
  ctx->sample_aspect_ratio = AVRational{1, 1};
  // libavcodec's own workers, by frames where the codec can, else by slices; 0 = one per core.
  ctx->thread_count = 0;
  ctx->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  // AVI has no time stamps: frames must come out in the order they went in.
  ctx->max_b_frames = 0;
  if (s.DstFormat == AV_PIX_FMT_YUVJ420P) ctx->color_range = AVCOL_RANGE_JPEG;

  if ((options.Flags & kCompressKeyFrames) && options.KeyFrameEvery > 0) {
    ctx->gop_size = options.KeyFrameEvery;
    ctx->keyint_min = std::min(options.KeyFrameEvery, ctx->keyint_min);
  }
  const bool byRate =
      s.Entry->DataRate && (options.Flags & kCompressDataRate) && options.BytesPerSecond > 0;
  if (byRate) {
    ctx->bit_rate = static_cast<int64_t>(options.BytesPerSecond) * 8;
  } else if (s.Entry->Quality == detail::TQualityControl::qcQScale) {
    const double q =
        options.Quality < 0 ? s.Entry->DefaultQuantiser : QuantiserFor(options.Quality, 1, 31);
    ctx->flags |= AV_CODEC_FLAG_QSCALE;
    ctx->global_quality = static_cast<int>(q * FF_QP2LAMBDA);
  } else if (s.Entry->Quality == detail::TQualityControl::qcCrf) {
    const double crf =
        options.Quality < 0 ? s.Entry->DefaultQuantiser : QuantiserFor(options.Quality, 0, 51);
    av_opt_set_double(ctx->priv_data, "crf", crf, 0);
  }

  const std::string_view encoder = s.Entry->Encoder;
  if (encoder == "ffv1") {
    ctx->level = 3;  // the version that codes slices independently (and so in parallel)
    ctx->slices = kFfv1Slices;
  } else if (encoder == "libx264") {
    av_opt_set(ctx->priv_data, "preset", kX264Preset, 0);
  }

  int rc = avcodec_open2(ctx, codec, nullptr);
  if (rc < 0)
    throw std::runtime_error(std::string("cannot open encoder '") + s.Entry->Encoder + "' for " +
                             std::to_string(width) + "x" + std::to_string(s.Height) + ": " +
                             AvError(rc));

  const AVCodecTag* const tags[] = {avformat_get_riff_video_tags(), nullptr};
  s.Tag = ctx->codec_tag ? ctx->codec_tag : av_codec_get_tag(tags, codec->id);
  if (s.Tag == 0)
    throw std::runtime_error(std::string("no AVI code for encoder '") + s.Entry->Encoder + "'");

  const AVPixelFormat srcFormat = settings.BitCount == 32 ? AV_PIX_FMT_BGR0 : AV_PIX_FMT_BGR24;
  s.Width = width;
  s.RowBytes = width * (settings.BitCount / 8);
  if (srcFormat == s.DstFormat) {
    s.Path = TInputPath::ipDirect;
  } else if (s.DstFormat == AV_PIX_FMT_YUV420P || s.DstFormat == AV_PIX_FMT_YUVJ420P) {
    // libyuv's ARGB is bgr0 in memory and its RGB24 is bgr24; J420 is the full-range form.
    const bool full = s.DstFormat == AV_PIX_FMT_YUVJ420P;
    s.Path = TInputPath::ipYuv;
    if (settings.BitCount == 32)
      s.YuvConvert = full ? libyuv::ARGBToJ420 : libyuv::ARGBToI420;
    else
      s.YuvConvert = full ? libyuv::RGB24ToJ420 : libyuv::RGB24ToI420;
  }
  if (s.Path == TInputPath::ipBands) {
    // Bands of an even number of rows, so 4:2:0 chroma rows never straddle two bands.
    s.ChromaShift = av_pix_fmt_desc_get(s.DstFormat)->log2_chroma_h;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned fit = static_cast<unsigned>(s.Height / kMinBandRows);
    const int bands = static_cast<int>(std::clamp<unsigned>(fit, 1, std::min(cores, kMaxBands)));
    const int bandRows = (s.Height / bands) & ~1;
    for (int i = 0; i < bands; ++i) {
      TBand band;
      band.Top = i * bandRows;
      band.Rows = i + 1 < bands ? bandRows : s.Height - band.Top;
      band.Sws = sws_getContext(width, band.Rows, srcFormat, width, band.Rows, s.DstFormat,
                                SWS_BICUBIC, nullptr, nullptr, nullptr);
      if (!band.Sws)
        throw std::runtime_error("no pixel conversion to " + std::string(s.Entry->PixelFormat));
      s.Bands.push_back(band);
    }
  }

  s.BufferSize = av_image_get_buffer_size(s.DstFormat, width, s.Height, 64);
  if (s.BufferSize <= 0) throw std::runtime_error("bad picture size");
  s.Pool = av_buffer_pool_init(static_cast<size_t>(s.BufferSize), nullptr);
  if (!s.Pool) throw std::runtime_error("out of memory");
}

TVideoEncoder::~TVideoEncoder() = default;

uint32_t TVideoEncoder::FourCC() const { return Impl->Tag; }

uint16_t TVideoEncoder::CodedBitCount() const {
  const int bits = Impl->Ctx->bits_per_coded_sample;
  return static_cast<uint16_t>(bits > 0 ? bits : 24);
}

std::span<const uint8_t> TVideoEncoder::ExtraData() const {
  const AVCodecContext* ctx = Impl->Ctx;
  if (!ctx->extradata || ctx->extradata_size <= 0) return {};
  return {ctx->extradata, static_cast<size_t>(ctx->extradata_size)};
}

const std::string& TVideoEncoder::LastError() const { return Impl->Error; }

int32_t TVideoEncoder::Encode(const uint8_t* rows, size_t stride, const TPacketSink& sink,
                              std::shared_ptr<const void> owner) {
  auto& s = *Impl;
  if (s.Flushed) {
    s.Error = "the encoder has been flushed";
    return kAviErrBadHandle;
  }
  AVFrame* frame = s.Frame;
  av_frame_unref(frame);
  frame->format = s.DstFormat;
  frame->width = s.Ctx->width;
  frame->height = s.Ctx->height;
  if (s.Path == TInputPath::ipDirect && owner) {
    // The codec reads the rows where they lie, top row first through a negative stride; the
    // buffer holds their owner until the codec lets go of the picture.
    auto held = std::make_unique<std::shared_ptr<const void>>(std::move(owner));
    auto* bytes = const_cast<uint8_t*>(rows);
    frame->buf[0] = av_buffer_create(bytes, stride * static_cast<size_t>(s.Height), ReleaseRows,
                                     held.get(), AV_BUFFER_FLAG_READONLY);
    if (!frame->buf[0]) {
      s.Error = "out of memory";
      return kAviErrMemory;
    }
    held.release();  // now the buffer's
    frame->data[0] = bytes + static_cast<size_t>(s.Height - 1) * stride;
    frame->linesize[0] = -static_cast<int>(stride);
  } else {
    frame->buf[0] = av_buffer_pool_get(s.Pool);
    if (!frame->buf[0]) {
      s.Error = "out of memory";
      return kAviErrMemory;
    }
    av_image_fill_arrays(frame->data, frame->linesize, frame->buf[0]->data, s.DstFormat,
                         frame->width, frame->height, 64);
    s.Convert(rows, static_cast<ptrdiff_t>(stride), frame);
  }

  frame->pts = s.NextPts++;
  if (s.Ctx->flags & AV_CODEC_FLAG_QSCALE) frame->quality = s.Ctx->global_quality;
  const int rc = avcodec_send_frame(s.Ctx, frame);
  av_frame_unref(frame);
  if (rc < 0) return s.Fail("encoding failed", rc);
  return s.Drain(sink);
}

int32_t TVideoEncoder::Flush(const TPacketSink& sink) {
  auto& s = *Impl;
  if (s.Flushed) return kAviOk;
  s.Flushed = true;
  const int rc = avcodec_send_frame(s.Ctx, nullptr);
  if (rc < 0) return s.Fail("encoding failed", rc);
  return s.Drain(sink);
}

}  // namespace qc
