// Resampling: the integer figures, hand-worked pixels, clipping, and every vector kernel the
// processor has against the plain form.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "video/resample.h"

namespace qc {
namespace {

const TCpuFeatures PlainC{false, false};

void FillBytes(TBitmap& bmp, uint8_t v) { std::memset(bmp.Bits(), v, bmp.ImageSize()); }

void FillRandom(TBitmap& bmp, uint32_t seed) {
  for (size_t i = 0; i < bmp.ImageSize(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    bmp.Bits()[i] = static_cast<uint8_t>(seed >> 24);
  }
}

// The kernels to compare with the plain form: every instruction set this processor has.
std::vector<std::pair<const char*, TCpuFeatures>> VectorLevels() {
  const TCpuFeatures have = TCpuFeatures::Detect();
  std::vector<std::pair<const char*, TCpuFeatures>> levels;
  if (have.SSE2) levels.push_back({"SSE2", have.Masked({true, false})});
  if (have.AVX2) levels.push_back({"AVX2", have});
  return levels;
}

TEST(VideoImageResample, FiguresOfTheSteps) {
  // 640 -> 320 wide.
  TStretchPlan p = PlanStretch(320, 10, 0, 0, 640, 10, 0, 0, 640, 10, 320, 10);
  EXPECT_TRUE(p.Draw);
  EXPECT_EQ(p.StepX, 131070u);
  EXPECT_EQ(p.InvX, 32767u);
  EXPECT_EQ(p.Inner, 319);
  EXPECT_EQ(p.Tail, 1);
  // 320 -> 640 wide.
  p = PlanStretch(640, 10, 0, 0, 320, 10, 0, 0, 320, 10, 640, 10);
  EXPECT_EQ(p.StepX, 32767u);
  EXPECT_EQ(p.InvX, 131070u);
  EXPECT_EQ(p.Inner, 637);
  EXPECT_EQ(p.Tail, 3);
  // 384 -> 240 high, the source reaching the bitmap's bottom: one bottom row.
  p = PlanStretch(10, 240, 0, 0, 10, 384, 0, 0, 10, 384, 10, 240);
  EXPECT_EQ(p.StepY, 104856u);
  EXPECT_EQ(p.InvY, 40959u);
  EXPECT_EQ(p.MainRows, 239);
  EXPECT_EQ(p.BottomRows, 1);
  // The same with a source row below the rectangle: no bottom phase.
  p = PlanStretch(10, 240, 0, 0, 10, 384, 0, 0, 10, 385, 10, 240);
  EXPECT_EQ(p.MainRows, 240);
  EXPECT_EQ(p.BottomRows, 0);
  // Equal sizes: a step of 65535.
  p = PlanStretch(7, 7, 0, 0, 7, 7, 0, 0, 7, 7, 7, 7);
  EXPECT_EQ(p.StepX, 65535u);
  EXPECT_EQ(p.StepY, 65535u);
}

TEST(VideoImageResample, ClipStretchAreaCases) {
  // Destination starting 10 left of the bitmap, scale 2.
  double srcLeft = 5, srcTop = 0, srcW = 200, srcH = 50, dstLeft = -10, dstTop = 0;
  int32_t dstW = 100, dstH = 50;
  EXPECT_TRUE(ClipStretchArea(srcLeft, srcTop, srcW, srcH, dstLeft, dstTop, dstW, dstH, 400, 100,
                              300, 100));
  EXPECT_DOUBLE_EQ(srcW, 180);
  EXPECT_DOUBLE_EQ(srcLeft, 25);
  EXPECT_EQ(dstW, 90);
  EXPECT_DOUBLE_EQ(dstLeft, 0);
  EXPECT_DOUBLE_EQ(srcH, 50);
  EXPECT_EQ(dstH, 50);

  // Reaching past the right edge by a quarter: three quarters of the source are sampled.
  srcLeft = 0, srcTop = 0, srcW = 200, srcH = 50, dstLeft = 25, dstTop = 0, dstW = 100, dstH = 50;
  EXPECT_TRUE(
      ClipStretchArea(srcLeft, srcTop, srcW, srcH, dstLeft, dstTop, dstW, dstH, 200, 50, 100, 50));
  EXPECT_EQ(dstW, 75);
  EXPECT_DOUBLE_EQ(srcW, 150);

  // Nothing left: destination at the bitmap's right edge, source origin past its bitmap.
  srcLeft = 0, srcTop = 0, srcW = 10, srcH = 10, dstLeft = 100, dstTop = 0, dstW = 10, dstH = 10;
  EXPECT_FALSE(
      ClipStretchArea(srcLeft, srcTop, srcW, srcH, dstLeft, dstTop, dstW, dstH, 50, 50, 100, 100));
  srcLeft = 50.5, srcTop = 0, srcW = 10, srcH = 10, dstLeft = 0, dstTop = 0, dstW = 10, dstH = 10;
  EXPECT_FALSE(
      ClipStretchArea(srcLeft, srcTop, srcW, srcH, dstLeft, dstTop, dstW, dstH, 50, 50, 100, 100));

  // A source larger than its bitmap is cut; the destination keeps its size.
  srcLeft = 10, srcTop = 0, srcW = 100, srcH = 10, dstLeft = 0, dstTop = 0, dstW = 20, dstH = 10;
  EXPECT_TRUE(
      ClipStretchArea(srcLeft, srcTop, srcW, srcH, dstLeft, dstTop, dstW, dstH, 50, 10, 100, 100));
  EXPECT_DOUBLE_EQ(srcW, 40);
  EXPECT_EQ(dstW, 20);
}

TEST(VideoImageResample, FlatAreasLoseALittle) {
  const int sizes[][4] = {{64, 48, 64, 48}, {64, 48, 17, 9}, {17, 9, 64, 48}, {1, 1, 5, 3},
                          {5, 3, 1, 1},     {2, 2, 9, 9},    {33, 1, 7, 4}};
  const std::pair<uint8_t, uint8_t> values[] = {{255, 253}, {128, 126}, {1, 0}, {0, 0}};
  std::vector<std::pair<const char*, TCpuFeatures>> levels = VectorLevels();
  levels.insert(levels.begin(), {"C", PlainC});
  for (const auto& [Name, Cpu] : levels)
    for (const auto& s : sizes)
      for (const auto& [In, Out] : values) {
        SCOPED_TRACE(testing::Message() << Name << " " << s[0] << "x" << s[1] << " -> " << s[2]
                                        << "x" << s[3] << " of " << int(In));
        TBitmap src(s[0], s[1], pf32bit), dst(s[2], s[3], pf32bit);
        FillBytes(src, In);
        FillBytes(dst, 0x5A);
        StretchSmooth(s[2], s[3], src, 0, 0, s[0], s[1], 0, 0, dst, Cpu);
        for (size_t i = 0; i < dst.ImageSize(); ++i) ASSERT_EQ(dst.Bits()[i], Out) << i;
      }
}

// Bytes worked out by hand from the rules: a 2 x 2 source (0 left, 255 right) drawn 4 wide has
// StepX 32767, Inner 1 and Tail 3; the tail repeats position 0, then samples at fractions
// 127 and 255: tops 0, 0, 126, 254, which the row stage (FY 0) turns into 0, 0, 125, 253.
TEST(VideoImageResample, SmoothPixelsWorkedByHand) {
  std::vector<std::pair<const char*, TCpuFeatures>> levels = VectorLevels();
  levels.insert(levels.begin(), {"C", PlainC});
  for (const auto& [Name, Cpu] : levels) {
    SCOPED_TRACE(Name);
    TBitmap src(2, 2, pf32bit), dst(4, 2, pf32bit);
    for (int y = 0; y < 2; ++y) std::memset(src.ScanLine(y) + 4, 255, 4);
    StretchSmooth(4, 2, src, 0, 0, 2, 2, 0, 0, dst, Cpu);
    const uint8_t row[4] = {0, 0, 125, 253};
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x)
        for (int c = 0; c < 4; ++c) ASSERT_EQ(dst.ScanLine(y)[4 * x + c], row[x]) << x;

    // Rows 0 and 255 drawn 3 high: one main row (row 0 alone), then the bottom phase from the
    // last row at FY 0 (254 -> 253) and at FY 170 blending in the row above: 254 * 85 >> 8 = 84.
    TBitmap src2(2, 2, pf32bit), dst2(2, 3, pf32bit);
    std::memset(src2.ScanLine(1), 255, 8);
    StretchSmooth(2, 3, src2, 0, 0, 2, 2, 0, 0, dst2, Cpu);
    const uint8_t column[3] = {0, 253, 84};
    for (int y = 0; y < 3; ++y)
      for (int i = 0; i < 8; ++i) ASSERT_EQ(dst2.ScanLine(y)[i], column[y]) << y;
  }
}

TEST(VideoImageResample, NearestAtEqualSizesLagsByOne) {
  // Column 0 <- 0 and k <- k - 1; rows 0, 1 <- 0, 1 and k <- k - 1 from row 2.
  TBitmap src(6, 5, pf32bit), dst(6, 5, pf32bit);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x) {
      uint8_t* p = src.ScanLine(y) + 4 * x;
      p[0] = uint8_t(x);
      p[1] = uint8_t(y);
    }
  std::vector<std::pair<const char*, TCpuFeatures>> levels = VectorLevels();
  levels.insert(levels.begin(), {"C", PlainC});
  for (const auto& [Name, Cpu] : levels) {
    SCOPED_TRACE(Name);
    StretchNearest(6, 5, src, 0, 0, 6, 5, 0, 0, dst, Cpu);
    const int cols[6] = {0, 0, 1, 2, 3, 4};
    const int rows[5] = {0, 1, 1, 2, 3};
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 6; ++x) {
        ASSERT_EQ(dst.ScanLine(y)[4 * x], cols[x]);
        ASSERT_EQ(dst.ScanLine(y)[4 * x + 1], rows[y]);
      }
  }
}

struct TStretchCase {
  const char* Name;
  int SrcBmpW, SrcBmpH, DstBmpW, DstBmpH;
  int32_t DstW, DstH;
  double SrcLeft, SrcTop, SrcW, SrcH, DstLeft, DstTop;
};

// Full-bitmap cases are written with the sizes only.
TStretchCase Full(const char* name, int sw, int sh, int dw, int dh) {
  return {name, sw, sh, dw, dh, dw, dh, 0, 0, double(sw), double(sh), 0, 0};
}

TEST(VideoImageResample, VectorKernelsGiveTheBytesOfThePlainForm) {
  const TStretchCase cases[] = {
      Full("equal", 64, 48, 64, 48),
      Full("reduce both", 640, 360, 171, 95),
      Full("enlarge both", 37, 29, 100, 71),
      Full("reduce x enlarge y", 100, 20, 37, 61),
      Full("enlarge x reduce y", 33, 40, 97, 17),
      Full("odd widths", 45, 7, 23, 7),
      Full("1x1 to 1x1", 1, 1, 1, 1),
      Full("1x1 to 9x7", 1, 1, 9, 7),
      Full("2x2 to 1x1", 2, 2, 1, 1),
      Full("2x2 to 2x2", 2, 2, 2, 2),
      Full("2x3 to 17x5", 2, 3, 17, 5),
      Full("one column", 1, 5, 8, 3),
      Full("one row", 5, 1, 8, 3),
      Full("to one column", 9, 9, 1, 9),
      Full("to one row", 9, 9, 9, 1),
      Full("to 2x2", 31, 17, 2, 2),
      Full("strong enlargement", 3, 2, 250, 9),
      // Destinations of megabytes take the streaming stores: rows starting off a vector
      // boundary, each at its own place, and the repeated rows of an enlargement streamed from
      // one gathered copy.
      Full("large reduction, streamed", 1920, 1080, 1280, 720),
      Full("large reduction, rows off the vector grid, streamed", 1999, 1203, 1283, 721),
      Full("large enlargement, streamed", 641, 359, 1283, 721),
      Full("narrow and tall, streamed", 5, 300, 17, 31000),
      {"large, cut, streamed", 1000, 700, 1500, 1000, 1300, 900, 0, 0, 1000, 700, -3.5, -2},
      {"large, off the vector grid, streamed", 800, 600, 1501, 1001, 1299, 997, 1.5, 2, 797, 597, 1,
       3},
      {"left and top cut", 60, 40, 50, 30, 50, 30, 0, 0, 60, 40, -7.5, -3.25},
      {"right and bottom cut", 60, 40, 50, 30, 40, 25, 0, 0, 60, 40, 20.5, 11},
      {"cut on every side", 60, 40, 50, 30, 80, 60, 0, 0, 60, 40, -10, -12},
      {"inner source rectangle", 60, 40, 50, 30, 33, 21, 7.7, 3.2, 30.5, 17.9, 4, 5},
      {"source past its bitmap", 30, 20, 50, 30, 41, 29, 10, 5, 100, 60, 0, 0},
      {"single row on the top row", 30, 20, 50, 30, 41, 7, 0, 0, 30, 1, 0, 0},
      {"single row at the bottom", 30, 20, 50, 30, 41, 7, 2, 19, 25, 1, 3, 3},
      {"source origin at the right edge", 30, 20, 50, 30, 10, 10, 30, 0, 5, 5, 0, 0},
      {"nothing left", 30, 20, 50, 30, 10, 10, 0, 0, 5, 5, 50, 0},
      // Arguments no caller should pass: whatever is drawn stays inside both bitmaps.
      {"huge source extent", 30, 20, 50, 30, 41, 29, 0, 0, 1e12, 1e12, 0, 0},
      {"NaN source extent", 30, 20, 50, 30, 41, 29, 0, 0, std::nan(""), 20, 0, 0},
      {"source top at the bottom edge", 30, 20, 50, 30, 41, 29, 0, 20, 30, 5, 0, 0},
      {"negative destination size", 30, 20, 50, 30, -41, 29, 0, 0, 30, 20, 45, 0},
      {"far destination origin", 30, 20, 50, 30, 41, 29, 0, 0, 30, 20, -1e10, 1e10},
  };
  const auto levels = VectorLevels();
  if (levels.empty()) GTEST_SKIP() << "no vector instruction set on this processor";
  for (const TStretchCase& c : cases) {
    for (bool smooth : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.Name << (smooth ? " smooth" : " nearest"));
      TBitmap src(c.SrcBmpW, c.SrcBmpH, pf32bit);
      FillRandom(src, static_cast<uint32_t>(c.SrcBmpW * 977 + c.DstBmpH));
      auto run = [&](const TCpuFeatures& cpu) {
        TBitmap dst(c.DstBmpW, c.DstBmpH, pf32bit);
        FillBytes(dst, 0x5A);
        if (smooth)
          StretchSmooth(c.DstW, c.DstH, src, c.SrcLeft, c.SrcTop, c.SrcW, c.SrcH, c.DstLeft,
                        c.DstTop, dst, cpu);
        else
          StretchNearest(c.DstW, c.DstH, src, c.SrcLeft, c.SrcTop, c.SrcW, c.SrcH, c.DstLeft,
                         c.DstTop, dst, cpu);
        return dst;
      };
      const TBitmap want = run(PlainC);
      for (const auto& [Name, Cpu] : levels) {
        const TBitmap got = run(Cpu);
        ASSERT_EQ(std::memcmp(got.Bits(), want.Bits(), want.ImageSize()), 0) << Name;
      }
    }
  }
}

TEST(VideoImageResample, DrawsOnlyInsideTheClippedRectangle) {
  // Destination cut on the left and top; what lies outside the rectangle stays as it was.
  TBitmap src(20, 20, pf32bit), dst(30, 30, pf32bit);
  FillBytes(src, 255);
  FillBytes(dst, 7);
  StretchSmooth(20, 20, src, 0, 0, 20, 20, -5, 12, dst);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x) {
      const bool inside = x < 15 && y >= 12;
      ASSERT_EQ(dst.ScanLine(y)[4 * x], inside ? 253 : 7) << x << "," << y;
    }
}

TEST(VideoImageResample, OnlyThirtyTwoBitBitmapsAreScaled) {
  TBitmap src(4, 4, pf24bit), dst(4, 4, pf32bit);
  EXPECT_THROW(StretchSmooth(4, 4, src, 0, 0, 4, 4, 0, 0, dst), EBitmapError);
  EXPECT_THROW(StretchNearest(4, 4, dst, 0, 0, 4, 4, 0, 0, src), EBitmapError);
}

}  // namespace
}  // namespace qc

namespace qc {
namespace {

// QC_SIMD caps the kernels chosen by default; it never enables what the processor lacks. The
// test also runs once more with QC_SIMD=sse2 (tests/video/image.cmake).
TEST(VideoImageResample, CpuFeaturesFollowQcSimd) {
  const TCpuFeatures have = TCpuFeatures::Detect();
  const TCpuFeatures& used = CpuFeatures();
  const char* force = std::getenv("QC_SIMD");
  const std::string f = force ? force : "";
  EXPECT_EQ(used.SSE2, have.SSE2 && f != "c");
  EXPECT_EQ(used.AVX2, have.AVX2 && f != "c" && f != "sse2");
}

}  // namespace
}  // namespace qc
