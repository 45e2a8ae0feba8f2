// The pointer blended into a grabbed picture's copy: the blend itself, its clipping, and its
// place in mirrored and clipped block copies at every depth.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "video/bitmap.h"
#include "video/pointer_blend.h"

namespace qc {
namespace {

// A top-down BGRX picture whose pixel (x, y) is (x * 9, y * 13, x ^ y, 0xEE), in a buffer that
// ends exactly where the last row ends (the sanitizer sees any read past it).
struct TPicture {
  std::vector<uint8_t> Bytes;
  TPixels32 View;
  TPicture(int W, int H) : Bytes(size_t(W) * H * 4) {
    View = {Bytes.data(), ptrdiff_t(W) * 4, W, H};
    for (int Y = 0; Y < H; ++Y)
      for (int X = 0; X < W; ++X) {
        uint8_t* P = Bytes.data() + (size_t(Y) * W + X) * 4;
        P[0] = uint8_t(X * 9);
        P[1] = uint8_t(Y * 13);
        P[2] = uint8_t(X ^ Y);
        P[3] = 0xEE;
      }
  }
};

// A pointer of W × H with every kind of pixel: transparent, opaque, half covered, and one whose
// colour exceeds its alpha (not premultiplied).
std::vector<uint32_t> PointerImage(int W, int H) {
  std::vector<uint32_t> P(size_t(W) * H);
  for (int Y = 0; Y < H; ++Y)
    for (int X = 0; X < W; ++X) {
      const int K = (X + 2 * Y) % 4;
      P[size_t(Y) * W + X] = K == 0 ? 0u : K == 1 ? 0xFF102030u : K == 2 ? 0x80404000u | uint32_t(X) : 0x10FF00FFu;
    }
  return P;
}

// One colour blended the long way: source + destination × (255 − alpha) / 255, rounded, at most 255.
uint8_t Expected(uint8_t D, uint32_t S, int Shift) {
  const double V = double((S >> Shift) & 0xFF) + std::round(D * (255.0 - (S >> 24)) / 255.0);
  return uint8_t(std::min(V, 255.0));
}

TEST(VideoPointerBlend, RowBlendsPremultipliedColours) {
  // Worked by hand: half alpha with colour 64 over 200 gives 64 + round(200 × 127 / 255) = 164.
  uint8_t Dst[5 * 4] = {200, 200, 200, 7, 1, 2, 3, 4, 10, 20, 30, 40, 200, 100, 50, 9, 250, 250, 250, 1};
  const uint32_t Src[5] = {0x80404040u, 0x00000000u, 0xFFA0B0C0u, 0x00FF00FFu, 0x80FFFFFFu};
  BlendPointerRow_C(Dst, Src, 5);
  const uint8_t Want[5 * 4] = {164, 164, 164, 7,      // half covered; the fourth byte is kept
                               1,   2,   3,   4,      // transparent: untouched
                               0xC0, 0xB0, 0xA0, 40,  // opaque: the pointer's colour
                               255, 100, 255, 9,      // alpha 0 with colour: added, held at 255
                               255, 255, 255, 1};     // more colour than alpha: held at 255
  EXPECT_EQ(std::memcmp(Dst, Want, sizeof Want), 0);
}

TEST(VideoPointerBlend, ClippedAtEveryEdgeNeverWrapped) {
  const int W = 7, H = 5, PW = 3, PH = 4;
  const std::vector<uint32_t> Image = PointerImage(PW, PH);
  const TPointerPixels Pointer{Image.data(), PW, PH};
  struct Case { int X, Y; };
  for (const Case C : {Case{2, 1}, {-1, 1}, {-2, -3}, {5, 0}, {6, 3}, {0, 4}, {-3, 0}, {7, 1}, {1, 5}, {2, -4}}) {
    SCOPED_TRACE(testing::Message() << "pointer at " << C.X << "," << C.Y);
    TPicture Pic(W, H);
    std::vector<uint8_t> Before = Pic.Bytes;
    BlendPointer(Pic.Bytes.data(), W * 4, W, H, Pointer, C.X, C.Y);
    for (int Y = 0; Y < H; ++Y)
      for (int X = 0; X < W; ++X) {
        const size_t I = (size_t(Y) * W + X) * 4;
        const int PX = X - C.X, PY = Y - C.Y;
        const bool Under = PX >= 0 && PX < PW && PY >= 0 && PY < PH;
        for (int Ch = 0; Ch < 4; ++Ch) {
          const uint8_t Want = Under && Ch < 3 ? Expected(Before[I + Ch], Image[size_t(PY) * PW + PX], 8 * Ch)
                                               : Before[I + Ch];
          ASSERT_EQ(Pic.Bytes[I + Ch], Want) << "pixel " << X << "," << Y << " byte " << Ch;
        }
      }
  }
}

// DrawPointerOver after a block copy gives what blending into the picture first and copying all
// of it gives: the same place (mirrored where the copy mirrors), the same clipping, every depth.
TEST(VideoPointerBlend, OverACopyEqualsBlendingBeforeTheCopy) {
  const int W = 23, H = 17;
  struct Case {
    const char* Name;
    int DstX, DstY, DstW, DstH;  // the block copy of the whole picture
    int PX, PY, PW, PH;          // the pointer, in the picture's coordinates
  };
  const Case Cases[] = {
      {"inside", 0, 0, W, H, 5, 4, 6, 7},
      {"1x1 pointer", 0, 0, W, H, 22, 16, 1, 1},
      {"half outside left and top", 0, 0, W, H, -3, -2, 6, 7},
      {"half outside right and bottom", 0, 0, W, H, 20, 13, 6, 7},
      {"outside", 0, 0, W, H, 23, 4, 6, 7},
      {"larger than the picture", 0, 0, W, H, -5, -5, 40, 30},
      {"mirrored left-right", W, 0, -W, H, 2, 3, 6, 7},
      {"mirrored up-down", 0, H, W, -H, 2, 3, 6, 7},
      {"mirrored both, half outside", W, H, -W, -H, -2, 14, 6, 7},
      {"offset in the frame", 4, 3, W, H, 18, 1, 6, 7},
      {"frame clips the copy", -6, 5, W, H, 1, 9, 6, 7},
      {"mirrored, frame clips the copy", W + 9, H - 5, -W, -H, 19, 0, 6, 7},
      {"copy narrower than the picture", 0, 0, 10, 8, 8, 6, 6, 7},
  };
  for (const TPixelFormat Format : {pf32bit, pf24bit, pf16bit, pf8bit}) {
    for (const Case& C : Cases) {
      SCOPED_TRACE(testing::Message() << C.Name << " at " << BitsPerPixel(Format) << " bits");
      const TPicture Src(W, H);
      const std::vector<uint32_t> Image = PointerImage(C.PW, C.PH);
      const TPointerPixels Pointer{Image.data(), C.PW, C.PH};

      TPicture Blended(W, H);
      BlendPointer(Blended.Bytes.data(), W * 4, W, H, Pointer, C.PX, C.PY);
      TBitmap Want(W + 6, H + 4, Format);
      DrawPixels32(Want, C.DstX, C.DstY, C.DstW, C.DstH, Blended.View);

      TBitmap Got(W + 6, H + 4, Format);
      DrawPixels32(Got, C.DstX, C.DstY, C.DstW, C.DstH, Src.View);
      std::vector<uint8_t> Scratch;
      DrawPointerOver(Got, C.DstX, C.DstY, C.DstW, C.DstH, Src.View, Pointer, C.PX, C.PY, Scratch);

      ASSERT_EQ(Got.ImageSize(), Want.ImageSize());
      EXPECT_EQ(std::memcmp(Got.Bits(), Want.Bits(), Got.ImageSize()), 0);
      EXPECT_EQ(Src.Bytes, TPicture(W, H).Bytes) << "the grabbed picture was written";
    }
  }
}

}  // namespace
}  // namespace qc
