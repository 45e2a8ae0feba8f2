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

void FillBytes(TBitmap& Bmp, uint8_t V) { std::memset(Bmp.Bits(), V, Bmp.ImageSize()); }

void FillRandom(TBitmap& Bmp, uint32_t Seed) {
  for (size_t I = 0; I < Bmp.ImageSize(); ++I) {
    Seed = Seed * 1664525u + 1013904223u;
    Bmp.Bits()[I] = static_cast<uint8_t>(Seed >> 24);
  }
}

// The kernels to compare with the plain form: every instruction set this processor has.
std::vector<std::pair<const char*, TCpuFeatures>> VectorLevels() {
  const TCpuFeatures Have = TCpuFeatures::Detect();
  std::vector<std::pair<const char*, TCpuFeatures>> Levels;
  if (Have.SSE2) Levels.push_back({"SSE2", Have.Masked({true, false})});
  if (Have.AVX2) Levels.push_back({"AVX2", Have});
  return Levels;
}

TEST(VideoImageResample, FiguresOfTheSteps) {
  // 640 -> 320 wide.
  TStretchPlan P = PlanStretch(320, 10, 0, 0, 640, 10, 0, 0, 640, 10, 320, 10);
  EXPECT_TRUE(P.Draw);
  EXPECT_EQ(P.StepX, 131070u);
  EXPECT_EQ(P.InvX, 32767u);
  EXPECT_EQ(P.Inner, 319);
  EXPECT_EQ(P.Tail, 1);
  // 320 -> 640 wide.
  P = PlanStretch(640, 10, 0, 0, 320, 10, 0, 0, 320, 10, 640, 10);
  EXPECT_EQ(P.StepX, 32767u);
  EXPECT_EQ(P.InvX, 131070u);
  EXPECT_EQ(P.Inner, 637);
  EXPECT_EQ(P.Tail, 3);
  // 384 -> 240 high, the source reaching the bitmap's bottom: one bottom row.
  P = PlanStretch(10, 240, 0, 0, 10, 384, 0, 0, 10, 384, 10, 240);
  EXPECT_EQ(P.StepY, 104856u);
  EXPECT_EQ(P.InvY, 40959u);
  EXPECT_EQ(P.MainRows, 239);
  EXPECT_EQ(P.BottomRows, 1);
  // The same with a source row below the rectangle: no bottom phase.
  P = PlanStretch(10, 240, 0, 0, 10, 384, 0, 0, 10, 385, 10, 240);
  EXPECT_EQ(P.MainRows, 240);
  EXPECT_EQ(P.BottomRows, 0);
  // Equal sizes: a step of 65535.
  P = PlanStretch(7, 7, 0, 0, 7, 7, 0, 0, 7, 7, 7, 7);
  EXPECT_EQ(P.StepX, 65535u);
  EXPECT_EQ(P.StepY, 65535u);
}

TEST(VideoImageResample, ClipStretchAreaCases) {
  // Destination starting 10 left of the bitmap, scale 2.
  double SrcLeft = 5, SrcTop = 0, SrcW = 200, SrcH = 50, DstLeft = -10, DstTop = 0;
  int32_t DstW = 100, DstH = 50;
  EXPECT_TRUE(ClipStretchArea(SrcLeft, SrcTop, SrcW, SrcH, DstLeft, DstTop, DstW, DstH, 400, 100,
                              300, 100));
  EXPECT_DOUBLE_EQ(SrcW, 180);
  EXPECT_DOUBLE_EQ(SrcLeft, 25);
  EXPECT_EQ(DstW, 90);
  EXPECT_DOUBLE_EQ(DstLeft, 0);
  EXPECT_DOUBLE_EQ(SrcH, 50);
  EXPECT_EQ(DstH, 50);

  // Reaching past the right edge by a quarter: three quarters of the source are sampled.
  SrcLeft = 0, SrcTop = 0, SrcW = 200, SrcH = 50, DstLeft = 25, DstTop = 0, DstW = 100, DstH = 50;
  EXPECT_TRUE(ClipStretchArea(SrcLeft, SrcTop, SrcW, SrcH, DstLeft, DstTop, DstW, DstH, 200, 50,
                              100, 50));
  EXPECT_EQ(DstW, 75);
  EXPECT_DOUBLE_EQ(SrcW, 150);

  // Nothing left: destination at the bitmap's right edge, source origin past its bitmap.
  SrcLeft = 0, SrcTop = 0, SrcW = 10, SrcH = 10, DstLeft = 100, DstTop = 0, DstW = 10, DstH = 10;
  EXPECT_FALSE(ClipStretchArea(SrcLeft, SrcTop, SrcW, SrcH, DstLeft, DstTop, DstW, DstH, 50, 50,
                               100, 100));
  SrcLeft = 50.5, SrcTop = 0, SrcW = 10, SrcH = 10, DstLeft = 0, DstTop = 0, DstW = 10, DstH = 10;
  EXPECT_FALSE(ClipStretchArea(SrcLeft, SrcTop, SrcW, SrcH, DstLeft, DstTop, DstW, DstH, 50, 50,
                               100, 100));

  // A source larger than its bitmap is cut; the destination keeps its size.
  SrcLeft = 10, SrcTop = 0, SrcW = 100, SrcH = 10, DstLeft = 0, DstTop = 0, DstW = 20, DstH = 10;
  EXPECT_TRUE(ClipStretchArea(SrcLeft, SrcTop, SrcW, SrcH, DstLeft, DstTop, DstW, DstH, 50, 10,
                              100, 100));
  EXPECT_DOUBLE_EQ(SrcW, 40);
  EXPECT_EQ(DstW, 20);
}

TEST(VideoImageResample, FlatAreasLoseALittle) {
  const int Sizes[][4] = {{64, 48, 64, 48}, {64, 48, 17, 9}, {17, 9, 64, 48}, {1, 1, 5, 3},
                          {5, 3, 1, 1},     {2, 2, 9, 9},    {33, 1, 7, 4}};
  const std::pair<uint8_t, uint8_t> Values[] = {{255, 253}, {128, 126}, {1, 0}, {0, 0}};
  std::vector<std::pair<const char*, TCpuFeatures>> Levels = VectorLevels();
  Levels.insert(Levels.begin(), {"C", PlainC});
  for (const auto& [Name, Cpu] : Levels)
    for (const auto& S : Sizes)
      for (const auto& [In, Out] : Values) {
        SCOPED_TRACE(testing::Message() << Name << " " << S[0] << "x" << S[1] << " -> " << S[2]
                                        << "x" << S[3] << " of " << int(In));
        TBitmap Src(S[0], S[1], pf32bit), Dst(S[2], S[3], pf32bit);
        FillBytes(Src, In);
        FillBytes(Dst, 0x5A);
        StretchSmooth(S[2], S[3], Src, 0, 0, S[0], S[1], 0, 0, Dst, Cpu);
        for (size_t I = 0; I < Dst.ImageSize(); ++I) ASSERT_EQ(Dst.Bits()[I], Out) << I;
      }
}

// Bytes worked out by hand from the rules: a 2 x 2 source (0 left, 255 right) drawn 4 wide has
// StepX 32767, Inner 1 and Tail 3; the tail repeats position 0, then samples at fractions
// 127 and 255: tops 0, 0, 126, 254, which the row stage (FY 0) turns into 0, 0, 125, 253.
TEST(VideoImageResample, SmoothPixelsWorkedByHand) {
  std::vector<std::pair<const char*, TCpuFeatures>> Levels = VectorLevels();
  Levels.insert(Levels.begin(), {"C", PlainC});
  for (const auto& [Name, Cpu] : Levels) {
    SCOPED_TRACE(Name);
    TBitmap Src(2, 2, pf32bit), Dst(4, 2, pf32bit);
    for (int Y = 0; Y < 2; ++Y) std::memset(Src.ScanLine(Y) + 4, 255, 4);
    StretchSmooth(4, 2, Src, 0, 0, 2, 2, 0, 0, Dst, Cpu);
    const uint8_t Row[4] = {0, 0, 125, 253};
    for (int Y = 0; Y < 2; ++Y)
      for (int X = 0; X < 4; ++X)
        for (int C = 0; C < 4; ++C) ASSERT_EQ(Dst.ScanLine(Y)[4 * X + C], Row[X]) << X;

    // Rows 0 and 255 drawn 3 high: one main row (row 0 alone), then the bottom phase from the
    // last row at FY 0 (254 -> 253) and at FY 170 blending in the row above: 254 * 85 >> 8 = 84.
    TBitmap Src2(2, 2, pf32bit), Dst2(2, 3, pf32bit);
    std::memset(Src2.ScanLine(1), 255, 8);
    StretchSmooth(2, 3, Src2, 0, 0, 2, 2, 0, 0, Dst2, Cpu);
    const uint8_t Column[3] = {0, 253, 84};
    for (int Y = 0; Y < 3; ++Y)
      for (int I = 0; I < 8; ++I) ASSERT_EQ(Dst2.ScanLine(Y)[I], Column[Y]) << Y;
  }
}

TEST(VideoImageResample, NearestAtEqualSizesLagsByOne) {
  // Column 0 <- 0 and k <- k - 1; rows 0, 1 <- 0, 1 and k <- k - 1 from row 2.
  TBitmap Src(6, 5, pf32bit), Dst(6, 5, pf32bit);
  for (int Y = 0; Y < 5; ++Y)
    for (int X = 0; X < 6; ++X) {
      uint8_t* P = Src.ScanLine(Y) + 4 * X;
      P[0] = uint8_t(X);
      P[1] = uint8_t(Y);
    }
  std::vector<std::pair<const char*, TCpuFeatures>> Levels = VectorLevels();
  Levels.insert(Levels.begin(), {"C", PlainC});
  for (const auto& [Name, Cpu] : Levels) {
    SCOPED_TRACE(Name);
    StretchNearest(6, 5, Src, 0, 0, 6, 5, 0, 0, Dst, Cpu);
    const int Cols[6] = {0, 0, 1, 2, 3, 4};
    const int Rows[5] = {0, 1, 1, 2, 3};
    for (int Y = 0; Y < 5; ++Y)
      for (int X = 0; X < 6; ++X) {
        ASSERT_EQ(Dst.ScanLine(Y)[4 * X], Cols[X]);
        ASSERT_EQ(Dst.ScanLine(Y)[4 * X + 1], Rows[Y]);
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
TStretchCase Full(const char* Name, int SW, int SH, int DW, int DH) {
  return {Name, SW, SH, DW, DH, DW, DH, 0, 0, double(SW), double(SH), 0, 0};
}

TEST(VideoImageResample, VectorKernelsGiveTheBytesOfThePlainForm) {
  const TStretchCase Cases[] = {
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
      {"large, off the vector grid, streamed", 800, 600, 1501, 1001, 1299, 997, 1.5, 2, 797, 597,
       1, 3},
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
  const auto Levels = VectorLevels();
  if (Levels.empty()) GTEST_SKIP() << "no vector instruction set on this processor";
  for (const TStretchCase& C : Cases) {
    for (bool Smooth : {true, false}) {
      SCOPED_TRACE(testing::Message() << C.Name << (Smooth ? " smooth" : " nearest"));
      TBitmap Src(C.SrcBmpW, C.SrcBmpH, pf32bit);
      FillRandom(Src, static_cast<uint32_t>(C.SrcBmpW * 977 + C.DstBmpH));
      auto Run = [&](const TCpuFeatures& Cpu) {
        TBitmap Dst(C.DstBmpW, C.DstBmpH, pf32bit);
        FillBytes(Dst, 0x5A);
        if (Smooth)
          StretchSmooth(C.DstW, C.DstH, Src, C.SrcLeft, C.SrcTop, C.SrcW, C.SrcH, C.DstLeft,
                        C.DstTop, Dst, Cpu);
        else
          StretchNearest(C.DstW, C.DstH, Src, C.SrcLeft, C.SrcTop, C.SrcW, C.SrcH, C.DstLeft,
                         C.DstTop, Dst, Cpu);
        return Dst;
      };
      const TBitmap Want = Run(PlainC);
      for (const auto& [Name, Cpu] : Levels) {
        const TBitmap Got = Run(Cpu);
        ASSERT_EQ(std::memcmp(Got.Bits(), Want.Bits(), Want.ImageSize()), 0) << Name;
      }
    }
  }
}

TEST(VideoImageResample, DrawsOnlyInsideTheClippedRectangle) {
  // Destination cut on the left and top; what lies outside the rectangle stays as it was.
  TBitmap Src(20, 20, pf32bit), Dst(30, 30, pf32bit);
  FillBytes(Src, 255);
  FillBytes(Dst, 7);
  StretchSmooth(20, 20, Src, 0, 0, 20, 20, -5, 12, Dst);
  for (int Y = 0; Y < 30; ++Y)
    for (int X = 0; X < 30; ++X) {
      const bool Inside = X < 15 && Y >= 12;
      ASSERT_EQ(Dst.ScanLine(Y)[4 * X], Inside ? 253 : 7) << X << "," << Y;
    }
}

TEST(VideoImageResample, OnlyThirtyTwoBitBitmapsAreScaled) {
  TBitmap Src(4, 4, pf24bit), Dst(4, 4, pf32bit);
  EXPECT_THROW(StretchSmooth(4, 4, Src, 0, 0, 4, 4, 0, 0, Dst), EBitmapError);
  EXPECT_THROW(StretchNearest(4, 4, Dst, 0, 0, 4, 4, 0, 0, Src), EBitmapError);
}

}  // namespace
}  // namespace qc

namespace qc {
namespace {

// QC_SIMD caps the kernels chosen by default; it never enables what the processor lacks. The
// test also runs once more with QC_SIMD=sse2 (tests/video/image.cmake).
TEST(VideoImageResample, CpuFeaturesFollowQcSimd) {
  const TCpuFeatures Have = TCpuFeatures::Detect();
  const TCpuFeatures& Used = CpuFeatures();
  const char* Force = std::getenv("QC_SIMD");
  const std::string F = Force ? Force : "";
  EXPECT_EQ(Used.SSE2, Have.SSE2 && F != "c");
  EXPECT_EQ(Used.AVX2, Have.AVX2 && F != "c" && F != "sse2");
}

}  // namespace
}  // namespace qc
