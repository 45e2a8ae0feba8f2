// Colour conversion of one 1920x1080 picture into the 4:2:0 planes the lossy codecs take:
// libyuv (what the encoder uses) beside libswscale with the bicubic filter (what ffmpeg's
// command line inserts by default), from 32-bit (bgr0) and 24-bit (bgr24) bottom-up rows into
// limited-range (yuv420p: H.264, MPEG-4) and full-range (yuvj420p: MJPEG) planes. One thread,
// the two libraries interleaved; prints medians, spreads and the ratio of the medians.
//
// usage: video_yuv_convert_bench [REPETITIONS]   (default 41)

#include <libyuv/convert.h>
#include <libyuv/convert_from_argb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

struct TCase {
  const char* Name;
  int BytesPerPixel;  // 4: bgr0, 3: bgr24
  bool FullRange;     // yuvj420p
};

constexpr TCase kCases[] = {
    {"bgr0  -> yuv420p ", 4, false},
    {"bgr0  -> yuvj420p", 4, true},
    {"bgr24 -> yuv420p ", 3, false},
    {"bgr24 -> yuvj420p", 3, true},
};

// A desktop-like picture: gradients with sharp-edged blocks, so neither library meets flat
// memory.
std::vector<uint8_t> Picture(int bytesPerPixel) {
  std::vector<uint8_t> p(size_t{kWidth} * kHeight * bytesPerPixel);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      uint8_t* px = p.data() + (size_t{static_cast<size_t>(y)} * kWidth + x) * bytesPerPixel;
      const bool block = ((x / 96) + (y / 54)) % 3 == 0;
      px[0] = static_cast<uint8_t>(block ? 240 : x * 255 / kWidth);
      px[1] = static_cast<uint8_t>(block ? 32 : y * 255 / kHeight);
      px[2] = static_cast<uint8_t>((x ^ y) & 0xFF);
      if (bytesPerPixel == 4) px[3] = 0;
    }
  return p;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 41;
  std::vector<uint8_t> y(size_t{kWidth} * kHeight), u(size_t{kWidth} * kHeight / 4),
      v(size_t{kWidth} * kHeight / 4);
  std::printf("%ux%u, one thread, %d repetitions each, ms per picture: median [min-max]\n", kWidth,
              kHeight, repetitions);
  std::printf("%-18s | %-22s | %-22s | %s\n", "conversion", "libyuv", "libswscale bicubic",
              "libyuv / libswscale");
  for (const TCase& c : kCases) {
    const std::vector<uint8_t> picture = Picture(c.BytesPerPixel);
    const int stride = kWidth * c.BytesPerPixel;
    // Bottom-up rows, as the store holds them: the top row is the last in memory.
    const uint8_t* top = picture.data() + size_t{kHeight - 1} * stride;
    const AVPixelFormat from = c.BytesPerPixel == 4 ? AV_PIX_FMT_BGR0 : AV_PIX_FMT_BGR24;
    const AVPixelFormat to = c.FullRange ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
    SwsContext* sws = sws_getContext(kWidth, kHeight, from, kWidth, kHeight, to, SWS_BICUBIC,
                                     nullptr, nullptr, nullptr);
    if (!sws) {
      std::fprintf(stderr, "libswscale cannot convert %s\n", c.Name);
      return 1;
    }
    const uint8_t* const src[4] = {top, nullptr, nullptr, nullptr};
    const int srcStride[4] = {-stride, 0, 0, 0};
    uint8_t* const dst[4] = {y.data(), u.data(), v.data(), nullptr};
    const int dstStride[4] = {kWidth, kWidth / 2, kWidth / 2, 0};
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::time_point a, Clock::time_point b) {
      return std::chrono::duration<double, std::milli>(b - a).count();
    };
    std::vector<double> ours, peer;
    for (int i = 0; i < repetitions; ++i) {
      auto a = Clock::now();
      int rc;
      if (c.BytesPerPixel == 4)
        rc = (c.FullRange ? libyuv::ARGBToJ420 : libyuv::ARGBToI420)(
            picture.data(), stride, y.data(), kWidth, u.data(), kWidth / 2, v.data(), kWidth / 2,
            kWidth, -kHeight);
      else
        rc = (c.FullRange ? libyuv::RGB24ToJ420 : libyuv::RGB24ToI420)(
            picture.data(), stride, y.data(), kWidth, u.data(), kWidth / 2, v.data(), kWidth / 2,
            kWidth, -kHeight);
      auto b = Clock::now();
      if (rc != 0) {
        std::fprintf(stderr, "libyuv failed on %s\n", c.Name);
        return 1;
      }
      ours.push_back(ms(a, b));
      a = Clock::now();
      sws_scale(sws, src, srcStride, 0, kHeight, dst, dstStride);
      b = Clock::now();
      peer.push_back(ms(a, b));
    }
    sws_freeContext(sws);
    const double o = Median(ours), p = Median(peer);
    std::printf("%-18s | %6.2f [%6.2f-%6.2f] | %6.2f [%6.2f-%6.2f] | %.2f\n", c.Name, o,
                *std::min_element(ours.begin(), ours.end()),
                *std::max_element(ours.begin(), ours.end()), p,
                *std::min_element(peer.begin(), peer.end()),
                *std::max_element(peer.begin(), peer.end()), o / p);
  }
  return 0;
}
