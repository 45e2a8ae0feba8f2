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
  TPicture(int W, int H) : Buffer(new uint8_t[size_t(W) * H * 4]) {
    View = {Buffer.get(), ptrdiff_t(W) * 4, W, H};
    for (int Y = 0; Y < H; ++Y)
      for (int X = 0; X < W; ++X) {
        uint8_t* P = Buffer.get() + (size_t(Y) * W + X) * 4;
        P[0] = uint8_t(X * 7);
        P[1] = uint8_t(Y * 5);
        P[2] = uint8_t(X ^ Y);
        P[3] = 0xEE;
      }
  }
};

// Reads pixel (x, y) of a bitmap as its raw bytes.
std::vector<uint8_t> PixelBytes(const TBitmap& Bmp, int X, int Y) {
  const int N = BitsPerPixel(Bmp.PixelFormat()) / 8;
  const uint8_t* P = Bmp.ScanLine(Y) + X * N;
  return std::vector<uint8_t>(P, P + N);
}

// What one source pixel becomes at each depth.
std::vector<uint8_t> Converted(TPixelFormat F, const uint8_t* S) {
  switch (F) {
    case pf32bit: return {S[0], S[1], S[2], S[3]};
    case pf24bit: return {S[0], S[1], S[2]};
    case pf16bit: {
      const uint16_t V = uint16_t((S[2] >> 3) << 11 | (S[1] >> 2) << 5 | S[0] >> 3);
      return {uint8_t(V), uint8_t(V >> 8)};
    }
    default: return {NearestHalftoneIndex(HalftoneLookup(), S[2], S[1], S[0])};
  }
}

struct TDrawCase {
  const char* Name;
  int DstX, DstY, DstW, DstH, SrcX, SrcY;
};

TEST(VideoImageDraw, MirrorsClipsAndConvertsToEachDepth) {
  const TPicture Src(13, 9);
  const TDrawCase Cases[] = {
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
  const TPixelFormat Formats[] = {pf8bit, pf16bit, pf24bit, pf32bit};
  for (TPixelFormat F : Formats) {
    for (const TDrawCase& C : Cases) {
      SCOPED_TRACE(testing::Message() << C.Name << " at " << BitsPerPixel(F) << " bits");
      TBitmap Dst(11, 7, F);
      const std::vector<uint8_t> Untouched = PixelBytes(Dst, 0, 0);
      DrawPixels32(Dst, C.DstX, C.DstY, C.DstW, C.DstH, Src.View, C.SrcX, C.SrcY);
      // Expected: every destination pixel either comes from the one source pixel that maps
      // onto it, or is untouched.
      for (int Y = 0; Y < Dst.Height(); ++Y) {
        for (int X = 0; X < Dst.Width(); ++X) {
          const int I = C.DstW < 0 ? C.DstX - 1 - X : X - C.DstX;
          const int J = C.DstH < 0 ? C.DstY - 1 - Y : Y - C.DstY;
          const int SX = C.SrcX + I, SY = C.SrcY + J;
          const bool Drawn = I >= 0 && I < std::abs(C.DstW) && J >= 0 && J < std::abs(C.DstH) &&
                             SX >= 0 && SX < Src.View.Width && SY >= 0 && SY < Src.View.Height;
          const std::vector<uint8_t> Want =
              Drawn ? Converted(F, Src.View.Data + SY * Src.View.Stride + SX * 4) : Untouched;
          ASSERT_EQ(PixelBytes(Dst, X, Y), Want) << "at " << X << "," << Y;
        }
      }
    }
  }
}

TEST(VideoImageDraw, SixteenBitsTruncateAndEightBitsFindTheNearestColour) {
  // Worked out by hand: 5-6-5 keeps the top 5, 6, 5 bits; the nearest halftone colour of
  // (r, g, b) = (203, 99, 1) is cube (204, 102, 0).
  const uint8_t Pixel[4] = {1, 99, 203, 0};  // B, G, R, X
  const TPixels32 Src{Pixel, 4, 1, 1};
  TBitmap Dst16(1, 1, pf16bit);
  DrawPixels32(Dst16, 0, 0, 1, 1, Src);
  EXPECT_EQ(Dst16.ScanLine(0)[0] | Dst16.ScanLine(0)[1] << 8, (25 << 11) | (24 << 5) | 0);
  TBitmap Dst8(1, 1, pf8bit);
  DrawPixels32(Dst8, 0, 0, 1, 1, Src);
  EXPECT_EQ(HalftonePalette()[Dst8.ScanLine(0)[0]], 0xCC6600u);
}

TEST(VideoImageDraw, A32BitBitmapIsASource) {
  TBitmap Work(3, 2, pf32bit);
  for (int Y = 0; Y < 2; ++Y)
    for (int X = 0; X < 3; ++X) std::memset(Work.ScanLine(Y) + 4 * X, 10 * Y + X, 4);
  TBitmap Frame(3, 2, pf24bit);
  DrawPixels32(Frame, 0, 0, 3, 2, Work.Pixels32());
  for (int Y = 0; Y < 2; ++Y)
    for (int X = 0; X < 3; ++X) EXPECT_EQ(Frame.ScanLine(Y)[3 * X], 10 * Y + X);
  EXPECT_THROW(Frame.Pixels32(), EBitmapError);
}

#if defined(__x86_64__) || defined(__i386__)
// The shuffled 32-to-24-bit rows write exactly what the plain loop writes, for every count
// around its 16-pixel steps, from unaligned places, and nothing past the row.
TEST(VideoImageDraw, ShuffledRowsMatchThePlainConversion) {
  if (!TCpuFeatures::Detect().AVX2) GTEST_SKIP() << "no AVX2 on this processor";
  const TPicture Src(80, 1);
  for (int Offset : {0, 1, 3}) {
    for (int Count = 0; Count + Offset <= 80; ++Count) {
      std::vector<uint8_t> Want(3 * 80 + 8, 0x5A), Got(3 * 80 + 8, 0x5A);
      const uint8_t* S = Src.Buffer.get() + 4 * Offset;
      rows::Bgrx32To24(Want.data() + Offset, S, Count, 1);
      rows::Bgrx32To24_AVX2(Got.data() + Offset, S, Count);
      ASSERT_EQ(Got, Want) << Count << " pixels from pixel " << Offset;
    }
  }
}
#endif

// Widening a frame's rows for the writer gives what the bitmap's own depth change gives, at 24
// and 32 bits, from 8 and 16 bits; other depths are refused.
TEST(VideoImageDraw, WidenedRowsMatchTheDepthChange) {
  const TPicture Pic(37, 5);  // odd width: padded rows, and a tail after the groups of four
  for (TPixelFormat From : {pf8bit, pf16bit}) {
    TBitmap Frame(37, 5, From);
    DrawPixels32(Frame, 0, 0, 37, 5, Pic.View);
    for (TPixelFormat To : {pf24bit, pf32bit}) {
      TBitmap Want = Frame;
      Want.SetPixelFormat(To);
      TBitmap Got(37, 5, To);
      WidenRows(Got.View(), Frame.Bits(), Frame.Stride(), From);
      for (int Y = 0; Y < 5; ++Y)
        for (int X = 0; X < 37; ++X) {
          auto W = PixelBytes(Want, X, Y), G = PixelBytes(Got, X, Y);
          if (To == pf32bit) W[3] = G[3] = 0;  // the fourth byte holds nothing
          ASSERT_EQ(G, W) << BitsPerPixel(From) << " to " << BitsPerPixel(To) << " at " << X << "," << Y;
        }
    }
  }
  TBitmap Narrow(4, 4, pf16bit), Wide(4, 4, pf32bit);
  EXPECT_THROW(WidenRows(Narrow.View(), Wide.Bits(), Wide.Stride(), pf32bit), EBitmapError);
  EXPECT_THROW(WidenRows(Wide.View(), Wide.Bits(), Wide.Stride(), pf24bit), EBitmapError);
}

}  // namespace
}  // namespace qc
