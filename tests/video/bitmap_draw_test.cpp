// Drawing a 32-bit picture into a bitmap: mirroring, clipping and the conversion to each depth.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "video/bitmap.h"
#include "video/cpu_features.h"
#include "video/pixel_rows.h"

namespace qc {
namespace {

// A top-down BGRX picture whose pixel (x, y) is (x, y, x ^ y, 0xEE), in a buffer that ends
// exactly where the last row ends.
struct TPicture {
  std::unique_ptr<uint8_t[]> Buffer;
  TPixels32 View;
  TPicture(int w, int h) : Buffer(new uint8_t[size_t(w) * h * 4]) {
    View = {Buffer.get(), ptrdiff_t(w) * 4, w, h};
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t* p = Buffer.get() + (size_t(y) * w + x) * 4;
        p[0] = uint8_t(x * 7);
        p[1] = uint8_t(y * 5);
        p[2] = uint8_t(x ^ y);
        p[3] = 0xEE;
      }
  }
};

// Reads pixel (x, y) of a bitmap as its raw bytes.
std::vector<uint8_t> PixelBytes(const TBitmap& bmp, int x, int y) {
  const int n = BitsPerPixel(bmp.PixelFormat()) / 8;
  const uint8_t* p = bmp.ScanLine(y) + x * n;
  return std::vector<uint8_t>(p, p + n);
}

// What one source pixel becomes at each depth.
std::vector<uint8_t> Converted(TPixelFormat f, const uint8_t* s) {
  switch (f) {
    case pf32bit:
      return {s[0], s[1], s[2], s[3]};
    case pf24bit:
      return {s[0], s[1], s[2]};
    case pf16bit: {
      const uint16_t v = uint16_t((s[2] >> 3) << 11 | (s[1] >> 2) << 5 | s[0] >> 3);
      return {uint8_t(v), uint8_t(v >> 8)};
    }
    default:
      return {NearestHalftoneIndex(HalftoneLookup(), s[2], s[1], s[0])};
  }
}

struct TDrawCase {
  const char* Name;
  int DstX, DstY, DstW, DstH, SrcX, SrcY;
};

TEST(VideoImageDraw, MirrorsClipsAndConvertsToEachDepth) {
  const TPicture src(13, 9);
  const TDrawCase cases[] = {
      {"one to one", 0, 0, 13, 9, 0, 0},
      {"offset inside", 2, 1, 5, 4, 3, 2},
      {"mirrored horizontally", 13, 0, -13, 9, 0, 0},
      {"mirrored vertically", 0, 9, 13, -9, 0, 0},
      {"turned round", 13, 9, -13, -9, 0, 0},
      {"left and top cut", -3, -2, 13, 9, 0, 0},
      {"right and bottom cut", 6, 5, 13, 9, 0, 0},
      {"mirrored past every edge", 20, 14, -30, -25, -4, -3},
      {"source cut on every side", -1, -1, 40, 40, -5, -5},
      {"entirely outside", 11, 0, -3, 9, 0, 0},
      {"source entirely outside", 0, 0, 5, 5, 13, 0},
      {"empty extent", 0, 0, 0, 9, 0, 0},
  };
  const TPixelFormat formats[] = {pf8bit, pf16bit, pf24bit, pf32bit};
  for (TPixelFormat f : formats) {
    for (const TDrawCase& c : cases) {
      SCOPED_TRACE(testing::Message() << c.Name << " at " << BitsPerPixel(f) << " bits");
      TBitmap dst(11, 7, f);
      const std::vector<uint8_t> untouched = PixelBytes(dst, 0, 0);
      DrawPixels32(dst, c.DstX, c.DstY, c.DstW, c.DstH, src.View, c.SrcX, c.SrcY);
      // Expected: every destination pixel either comes from the one source pixel that maps
      // onto it, or is untouched.
      for (int y = 0; y < dst.Height(); ++y) {
        for (int x = 0; x < dst.Width(); ++x) {
          const int i = c.DstW < 0 ? c.DstX - 1 - x : x - c.DstX;
          const int j = c.DstH < 0 ? c.DstY - 1 - y : y - c.DstY;
          const int sx = c.SrcX + i, sy = c.SrcY + j;
          const bool drawn = i >= 0 && i < std::abs(c.DstW) && j >= 0 && j < std::abs(c.DstH) &&
                             sx >= 0 && sx < src.View.Width && sy >= 0 && sy < src.View.Height;
          const std::vector<uint8_t> want =
              drawn ? Converted(f, src.View.Data + sy * src.View.Stride + sx * 4) : untouched;
          ASSERT_EQ(PixelBytes(dst, x, y), want) << "at " << x << "," << y;
        }
      }
    }
  }
}

TEST(VideoImageDraw, SixteenBitsTruncateAndEightBitsFindTheNearestColour) {
  // Worked out by hand: 5-6-5 keeps the top 5, 6, 5 bits; the nearest halftone colour of
  // (r, g, b) = (203, 99, 1) is cube (204, 102, 0).
  const uint8_t pixel[4] = {1, 99, 203, 0};  // B, G, R, X
  const TPixels32 src{pixel, 4, 1, 1};
  TBitmap dst16(1, 1, pf16bit);
  DrawPixels32(dst16, 0, 0, 1, 1, src);
  EXPECT_EQ(dst16.ScanLine(0)[0] | dst16.ScanLine(0)[1] << 8, (25 << 11) | (24 << 5) | 0);
  TBitmap dst8(1, 1, pf8bit);
  DrawPixels32(dst8, 0, 0, 1, 1, src);
  EXPECT_EQ(HalftonePalette()[dst8.ScanLine(0)[0]], 0xCC6600u);
}

TEST(VideoImageDraw, A32BitBitmapIsASource) {
  TBitmap work(3, 2, pf32bit);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) std::memset(work.ScanLine(y) + 4 * x, 10 * y + x, 4);
  TBitmap frame(3, 2, pf24bit);
  DrawPixels32(frame, 0, 0, 3, 2, work.Pixels32());
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(frame.ScanLine(y)[3 * x], 10 * y + x);
  EXPECT_THROW(frame.Pixels32(), EBitmapError);
}

#if defined(__x86_64__) || defined(__i386__)
// The shuffled 32-to-24-bit rows write exactly what the plain loop writes, for every count
// around its 16-pixel steps, from unaligned places, and nothing past the row.
TEST(VideoImageDraw, ShuffledRowsMatchThePlainConversion) {
  if (!TCpuFeatures::Detect().AVX2) GTEST_SKIP() << "no AVX2 on this processor";
  const TPicture src(80, 1);
  for (int offset : {0, 1, 3}) {
    for (int count = 0; count + offset <= 80; ++count) {
      std::vector<uint8_t> want(3 * 80 + 8, 0x5A), got(3 * 80 + 8, 0x5A);
      const uint8_t* s = src.Buffer.get() + 4 * offset;
      rows::Bgrx32To24(want.data() + offset, s, count, 1);
      rows::Bgrx32To24_AVX2(got.data() + offset, s, count);
      ASSERT_EQ(got, want) << count << " pixels from pixel " << offset;
    }
  }
}
#endif

// Widening a frame's rows for the writer gives what the bitmap's own depth change gives, at 24
// and 32 bits, from 8 and 16 bits; other depths are refused.
TEST(VideoImageDraw, WidenedRowsMatchTheDepthChange) {
  const TPicture pic(37, 5);  // odd width: padded rows, and a tail after the groups of four
  for (TPixelFormat from : {pf8bit, pf16bit}) {
    TBitmap frame(37, 5, from);
    DrawPixels32(frame, 0, 0, 37, 5, pic.View);
    for (TPixelFormat to : {pf24bit, pf32bit}) {
      TBitmap want = frame;
      want.SetPixelFormat(to);
      TBitmap got(37, 5, to);
      WidenRows(got.View(), frame.Bits(), frame.Stride(), from);
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 37; ++x) {
          auto w = PixelBytes(want, x, y), g = PixelBytes(got, x, y);
          if (to == pf32bit) w[3] = g[3] = 0;  // the fourth byte holds nothing
          ASSERT_EQ(g, w) << BitsPerPixel(from) << " to " << BitsPerPixel(to) << " at " << x << ","
                          << y;
        }
    }
  }
  TBitmap narrow(4, 4, pf16bit), wide(4, 4, pf32bit);
  EXPECT_THROW(WidenRows(narrow.View(), wide.Bits(), wide.Stride(), pf32bit), EBitmapError);
  EXPECT_THROW(WidenRows(wide.View(), wide.Bits(), wide.Stride(), pf24bit), EBitmapError);
}

}  // namespace
}  // namespace qc
