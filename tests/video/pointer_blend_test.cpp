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
  TPicture(int w, int h) : Bytes(size_t(w) * h * 4) {
    View = {Bytes.data(), ptrdiff_t(w) * 4, w, h};
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t* p = Bytes.data() + (size_t(y) * w + x) * 4;
        p[0] = uint8_t(x * 9);
        p[1] = uint8_t(y * 13);
        p[2] = uint8_t(x ^ y);
        p[3] = 0xEE;
      }
  }
};

// A pointer of W × H with every kind of pixel: transparent, opaque, half covered, and one whose
// colour exceeds its alpha (not premultiplied).
std::vector<uint32_t> PointerImage(int w, int h) {
  std::vector<uint32_t> p(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int k = (x + 2 * y) % 4;
      p[size_t(y) * w + x] = k == 0   ? 0u
                             : k == 1 ? 0xFF102030u
                             : k == 2 ? 0x80404000u | uint32_t(x)
                                      : 0x10FF00FFu;
    }
  return p;
}

// One colour blended the long way: source + destination × (255 − alpha) / 255, rounded, at most
// 255.
uint8_t Expected(uint8_t d, uint32_t s, int shift) {
  const double v = double((s >> shift) & 0xFF) + std::round(d * (255.0 - (s >> 24)) / 255.0);
  return uint8_t(std::min(v, 255.0));
}

TEST(VideoPointerBlend, RowBlendsPremultipliedColours) {
  // Worked by hand: half alpha with colour 64 over 200 gives 64 + round(200 × 127 / 255) = 164.
  uint8_t dst[5 * 4] = {200, 200, 200, 7,   1,  2, 3,   4,   10,  20,
                        30,  40,  200, 100, 50, 9, 250, 250, 250, 1};
  const uint32_t src[5] = {0x80404040u, 0x00000000u, 0xFFA0B0C0u, 0x00FF00FFu, 0x80FFFFFFu};
  BlendPointerRow_C(dst, src, 5);
  const uint8_t want[5 * 4] = {164,  164,  164,  7,   // half covered; the fourth byte is kept
                               1,    2,    3,    4,   // transparent: untouched
                               0xC0, 0xB0, 0xA0, 40,  // opaque: the pointer's colour
                               255,  100,  255,  9,   // alpha 0 with colour: added, held at 255
                               255,  255,  255,  1};  // more colour than alpha: held at 255
  EXPECT_EQ(std::memcmp(dst, want, sizeof want), 0);
}

TEST(VideoPointerBlend, ClippedAtEveryEdgeNeverWrapped) {
  const int w = 7, h = 5, pw = 3, ph = 4;
  const std::vector<uint32_t> image = PointerImage(pw, ph);
  const TPointerPixels pointer{image.data(), pw, ph};
  struct Case {
    int X, Y;
  };
  for (const Case c :
       {Case{2, 1}, {-1, 1}, {-2, -3}, {5, 0}, {6, 3}, {0, 4}, {-3, 0}, {7, 1}, {1, 5}, {2, -4}}) {
    SCOPED_TRACE(testing::Message() << "pointer at " << c.X << "," << c.Y);
    TPicture pic(w, h);
    std::vector<uint8_t> before = pic.Bytes;
    BlendPointer(pic.Bytes.data(), w * 4, w, h, pointer, c.X, c.Y);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const size_t i = (size_t(y) * w + x) * 4;
        const int px = x - c.X, py = y - c.Y;
        const bool under = px >= 0 && px < pw && py >= 0 && py < ph;
        for (int ch = 0; ch < 4; ++ch) {
          const uint8_t want = under && ch < 3
                                   ? Expected(before[i + ch], image[size_t(py) * pw + px], 8 * ch)
                                   : before[i + ch];
          ASSERT_EQ(pic.Bytes[i + ch], want) << "pixel " << x << "," << y << " byte " << ch;
        }
      }
  }
}

// DrawPointerOver after a block copy gives what blending into the picture first and copying all
// of it gives: the same place (mirrored where the copy mirrors), the same clipping, every depth.
TEST(VideoPointerBlend, OverACopyEqualsBlendingBeforeTheCopy) {
  const int w = 23, h = 17;
  struct Case {
    const char* Name;
    int DstX, DstY, DstW, DstH;  // the block copy of the whole picture
    int PX, PY, PW, PH;          // the pointer, in the picture's coordinates
  };
  const Case cases[] = {
      {"inside", 0, 0, w, h, 5, 4, 6, 7},
      {"1x1 pointer", 0, 0, w, h, 22, 16, 1, 1},
      {"half outside left and top", 0, 0, w, h, -3, -2, 6, 7},
      {"half outside right and bottom", 0, 0, w, h, 20, 13, 6, 7},
      {"outside", 0, 0, w, h, 23, 4, 6, 7},
      {"larger than the picture", 0, 0, w, h, -5, -5, 40, 30},
      {"mirrored left-right", w, 0, -w, h, 2, 3, 6, 7},
      {"mirrored up-down", 0, h, w, -h, 2, 3, 6, 7},
      {"mirrored both, half outside", w, h, -w, -h, -2, 14, 6, 7},
      {"offset in the frame", 4, 3, w, h, 18, 1, 6, 7},
      {"frame clips the copy", -6, 5, w, h, 1, 9, 6, 7},
      {"mirrored, frame clips the copy", w + 9, h - 5, -w, -h, 19, 0, 6, 7},
      {"copy narrower than the picture", 0, 0, 10, 8, 8, 6, 6, 7},
  };
  for (const TPixelFormat format : {pf32bit, pf24bit, pf16bit, pf8bit}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.Name << " at " << BitsPerPixel(format) << " bits");
      const TPicture src(w, h);
      const std::vector<uint32_t> image = PointerImage(c.PW, c.PH);
      const TPointerPixels pointer{image.data(), c.PW, c.PH};

      TPicture blended(w, h);
      BlendPointer(blended.Bytes.data(), w * 4, w, h, pointer, c.PX, c.PY);
      TBitmap want(w + 6, h + 4, format);
      DrawPixels32(want, c.DstX, c.DstY, c.DstW, c.DstH, blended.View);

      TBitmap got(w + 6, h + 4, format);
      DrawPixels32(got, c.DstX, c.DstY, c.DstW, c.DstH, src.View);
      std::vector<uint8_t> scratch;
      DrawPointerOver(got, c.DstX, c.DstY, c.DstW, c.DstH, src.View, pointer, c.PX, c.PY, scratch);

      ASSERT_EQ(got.ImageSize(), want.ImageSize());
      EXPECT_EQ(std::memcmp(got.Bits(), want.Bits(), got.ImageSize()), 0);
      EXPECT_EQ(src.Bytes, TPicture(w, h).Bytes) << "the grabbed picture was written";
    }
  }
}

}  // namespace
}  // namespace qc
