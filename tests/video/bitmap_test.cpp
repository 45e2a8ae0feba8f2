// The frame image: BMP bytes, loading back, rejecting bad images, depth conversion, palette.

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "video/bitmap.h"

namespace qc {
namespace {

// Reads a little-endian 32-bit field at byte offset at. The top byte is widened to uint32_t before
// the 24-bit shift so that values of 0x80 and above do not shift into the sign bit of an int.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Fills every pixel byte (not the row padding) from a small generator.
void Fill(TBitmap& bmp, uint32_t seed) {
  // Counts only the pixel bytes of a row, leaving out the stride padding. A 3-pixel row at 24 bits
  // gives 9 bytes here, while its stride is 12.
  const size_t rowBytes = static_cast<size_t>(bmp.Width()) * BitsPerPixel(bmp.PixelFormat()) / 8;
  for (int row = 0; row < bmp.Height(); ++row) {
    uint8_t* p = bmp.ScanLine(row);
    for (size_t i = 0; i < rowBytes; ++i) {
      // A linear congruential step whose top byte becomes the pixel. A given seed always yields
      // the same picture, so failures reproduce.
      seed = seed * 1664525u + 1013904223u;
      p[i] = static_cast<uint8_t>(seed >> 24);
    }
  }
}

// Tables is the number of bytes between the 54 header bytes and the pixels. It is 12 for the three
// 16-bit colour masks and 1024 for 256 four-byte palette entries.
struct TSizeCase {
  TPixelFormat Format;
  uint16_t BitCount;
  uint32_t Compression;
  size_t Tables;
  size_t Size;  // for 512 x 384
};

TEST(VideoImageBitmap, BmpImageOf512x384HasTheFrameSizeAndHeaders) {
  // Size is 54 + Tables + 384 rows × stride. At 24 bits that is 54 + 0 + 384 × 1536 = 589878. At
  // 16 bits it is 54 + 12 + 384 × 1024 = 393282. At 8 bits it is 54 + 1024 + 384 × 512 = 197686.
  const TSizeCase cases[] = {
      {pf24bit, 24, 0, 0, 589878},
      {pf16bit, 16, 3, 12, 393282},
      {pf8bit, 8, 0, 1024, 197686},
  };
  for (const TSizeCase& c : cases) {
    SCOPED_TRACE(c.BitCount);
    TBitmap bmp(512, 384, c.Format);
    const std::vector<uint8_t> b = bmp.SaveToBytes();
    ASSERT_EQ(b.size(), c.Size);
    EXPECT_EQ(bmp.BmpSize(), c.Size);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(Le32(b, 2), c.Size);          // bfSize
    EXPECT_EQ(Le32(b, 6), 0u);              // reserved
    EXPECT_EQ(Le32(b, 10), 54 + c.Tables);  // bfOffBits
    EXPECT_EQ(Le32(b, 14), 40u);            // biSize
    EXPECT_EQ(Le32(b, 18), 512u);           // biWidth
    EXPECT_EQ(Le32(b, 22), 384u);           // biHeight, positive: bottom-up
    EXPECT_EQ(b[26] | b[27] << 8, 1);       // biPlanes
    EXPECT_EQ(b[28] | b[29] << 8, c.BitCount);
    EXPECT_EQ(Le32(b, 30), c.Compression);
    // biSizeImage counts the pixel bytes only: the file size less the headers and tables.
    EXPECT_EQ(Le32(b, 34), c.Size - 54 - c.Tables);  // biSizeImage
    if (c.Format == pf16bit) {
      // Compression 3 (bit fields) is followed by the red, green and blue masks of 5-6-5 pixels.
      EXPECT_EQ(Le32(b, 54), 0xF800u);
      EXPECT_EQ(Le32(b, 58), 0x07E0u);
      EXPECT_EQ(Le32(b, 62), 0x001Fu);
    }
    if (c.Format == pf8bit) {
      EXPECT_EQ(Le32(b, 46), 256u);  // biClrUsed
      for (int i = 0; i < 256; ++i) ASSERT_EQ(Le32(b, 54 + 4 * i), HalftonePalette()[i]);
    }
  }
}

TEST(VideoImageBitmap, RowsAreBottomUpAndPaddedToFourBytes) {
  // A 3-pixel row at 24 bits needs 9 bytes, rounded up to the next multiple of four, which is 12.
  TBitmap bmp(3, 2, pf24bit);  // 9 bytes of pixels, 12 with padding
  EXPECT_EQ(bmp.Stride(), 12u);
  bmp.ScanLine(0)[0] = 0xAA;  // top row
  bmp.ScanLine(1)[0] = 0xBB;  // bottom row
  const std::vector<uint8_t> b = bmp.SaveToBytes();
  ASSERT_EQ(b.size(), 54u + 24u);
  EXPECT_EQ(b[54], 0xBB);  // the bottom row comes first
  EXPECT_EQ(b[54 + 12], 0xAA);
  // Memory is kept in file order, so Bits() points at the bottom row. In a 2-row bitmap that is
  // ScanLine(1).
  EXPECT_EQ(bmp.Bits(), bmp.ScanLine(1));
  EXPECT_THROW(bmp.ScanLine(2), EBitmapError);
  EXPECT_THROW(bmp.ScanLine(-1), EBitmapError);
}

TEST(VideoImageBitmap, LoadOfSaveGivesTheSameBitmap) {
  const TPixelFormat formats[] = {pf8bit, pf16bit, pf24bit, pf32bit};
  const int sizes[][2] = {{1, 1}, {3, 5}, {7, 2}, {64, 33}};
  for (TPixelFormat f : formats) {
    for (const auto& s : sizes) {
      SCOPED_TRACE(testing::Message() << int(f) << " " << s[0] << "x" << s[1]);
      TBitmap a(s[0], s[1], f);
      Fill(a, static_cast<uint32_t>(s[0] * 31 + f));
      TBitmap b;
      b.LoadFromBytes(a.SaveToBytes());
      EXPECT_TRUE(a == b);
      // Saving the loaded copy must give identical bytes, so headers and padding round-trip as
      // well as pixels.
      EXPECT_EQ(b.SaveToBytes(), a.SaveToBytes());
      // Through a stream as well.
      std::stringstream stream;
      a.SaveToStream(stream);
      // c starts non-empty at another size and depth, so the load must replace both.
      TBitmap c(2, 2, pf24bit);
      c.LoadFromStream(stream);
      EXPECT_TRUE(a == c);
    }
  }
}

TEST(VideoImageBitmap, LoadsTopDownImages) {
  TBitmap a(4, 3, pf24bit);
  Fill(a, 7);
  std::vector<uint8_t> b = a.SaveToBytes();
  // Turn the stored rows around and negate the height.
  std::vector<uint8_t> flipped(b.begin(), b.begin() + 54);
  for (int row = 0; row < 3; ++row) {
    const uint8_t* p = a.ScanLine(row);
    flipped.insert(flipped.end(), p, p + a.Stride());
  }
  const uint32_t minus3 = static_cast<uint32_t>(-3);
  // memcpy writes in host byte order, which matches the little-endian file only on little-endian
  // hosts. The same holds for set32 and set16 below.
  std::memcpy(&flipped[22], &minus3, 4);
  TBitmap c;
  c.LoadFromBytes(flipped);
  EXPECT_TRUE(a == c);
}

TEST(VideoImageBitmap, MalformedImagesAreRejectedAndLeaveTheBitmapAlone) {
  TBitmap good8(5, 3, pf8bit);
  Fill(good8, 3);
  const std::vector<uint8_t> image8 = good8.SaveToBytes();
  const std::vector<uint8_t> image16 = TBitmap(5, 3, pf16bit).SaveToBytes();
  // Each helper patches a copy of the image passed by value and returns it, so image8 and image16
  // stay intact for the other cases.
  auto set32 = [](std::vector<uint8_t> b, size_t at, uint32_t v) {
    std::memcpy(&b[at], &v, 4);
    return b;
  };
  auto set16 = [](std::vector<uint8_t> b, size_t at, uint16_t v) {
    std::memcpy(&b[at], &v, 2);
    return b;
  };
  struct TCase {
    const char* Name;
    std::vector<uint8_t> Bytes;
  };
  // 53 bytes is one short of the headers. In the 8-bit image the colour table spans bytes 54 to
  // 1077, so offset 60 lands inside it and 100 bytes cut it short. The 16-bit masks span bytes 54
  // to 65, so 60 bytes cut them short.
  const TCase cases[] = {
      {"empty", {}},
      {"shorter than the headers", std::vector<uint8_t>(image8.begin(), image8.begin() + 53)},
      {"no signature", set16(image8, 0, 0x4142)},
      {"small information header", set32(image8, 14, 12)},
      {"information header past the end", set32(image8, 14, 0x10000)},
      {"two planes", set16(image8, 26, 2)},
      {"negative width", set32(image8, 18, static_cast<uint32_t>(-5))},
      {"huge width", set32(image8, 18, 40000)},
      {"huge height", set32(image8, 22, 0x7FFFFFFF)},
      {"most negative height", set32(image8, 22, 0x80000000u)},
      {"4 bits per pixel", set16(image8, 28, 4)},
      {"run-length compression", set32(image8, 30, 1)},
      {"too many colours", set32(image8, 46, 257)},
      {"16 bits 5-5-5", set32(image16, 30, 0)},
      {"16 bits with other masks", set32(image16, 54, 0x7C00)},
      {"pixel offset past the end", set32(image8, 10, 0xFFFFFFF0u)},
      {"pixel offset inside the palette", set32(image8, 10, 60)},
      {"pixels cut short", std::vector<uint8_t>(image8.begin(), image8.end() - 1)},
      {"colour table cut short", std::vector<uint8_t>(image8.begin(), image8.begin() + 100)},
      {"masks cut short", std::vector<uint8_t>(image16.begin(), image16.begin() + 60)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case starts from a fresh copy. The check after the catch then requires a failed load to
    // leave the previous contents untouched.
    TBitmap bmp = good8;
    try {
      bmp.LoadFromBytes(c.Bytes.data(), c.Bytes.size());
      ADD_FAILURE() << "accepted";
    } catch (const EBitmapError& e) {
      EXPECT_NE(std::string(e.what()).find("BMP"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(bmp == good8);
  }
}

TEST(VideoImageBitmap, SixteenBitsExpandByBitReplication) {
  TBitmap bmp(4, 1, pf16bit);
  // Each field's top bits are copied into its new low bits. 0x0821 has red, green and blue all
  // equal to 1: five-bit 1 becomes 8 and six-bit 1 becomes 4, giving B, G, R = 8, 4, 8. 0x8410 has
  // red 16 (→ 132), green 32 (→ 130) and blue 16 (→ 132).
  const uint16_t pixels[4] = {0xFFFF, 0x0000, 0x0821, 0x8410};  // white, black, lowest bits, mid
  std::memcpy(bmp.ScanLine(0), pixels, sizeof pixels);
  TBitmap wide;
  wide.LoadFromBytesAs(pf24bit, bmp.SaveToBytes().data(), bmp.BmpSize());
  ASSERT_EQ(wide.PixelFormat(), pf24bit);
  const uint8_t expected[12] = {255, 255, 255, 0, 0, 0, 8, 4, 8, 132, 130, 132};  // B, G, R
  EXPECT_EQ(std::memcmp(wide.ScanLine(0), expected, 12), 0);
  // Converting in place must match converting during the load.
  bmp.SetPixelFormat(pf24bit);
  EXPECT_TRUE(bmp == wide);
  // And back: truncation gives the original 5-6-5 values.
  bmp.SetPixelFormat(pf16bit);
  EXPECT_EQ(std::memcmp(bmp.ScanLine(0), pixels, sizeof pixels), 0);
}

TEST(VideoImageBitmap, EightBitsExpandThroughThePalette) {
  TBitmap bmp(256, 2, pf8bit);
  // Row 1 holds every index in reverse order. Row 0 stays all zeros.
  for (int i = 0; i < 256; ++i) bmp.ScanLine(1)[i] = static_cast<uint8_t>(255 - i);
  TBitmap wide;
  wide.LoadFromBytesAs(pf24bit, bmp.SaveToBytes().data(), bmp.BmpSize());
  for (int i = 0; i < 256; ++i) {
    const uint32_t c = HalftonePalette()[255 - i];
    const uint8_t* p = wide.ScanLine(1) + 3 * i;
    // Palette entries are 0xRRGGBB, so the B, G, R bytes read back in that order rebuild the
    // entry.
    ASSERT_EQ(p[0] | p[1] << 8 | p[2] << 16, static_cast<int>(c)) << i;
  }
  // Row 0 is index 0: black.
  for (int i = 0; i < 3 * 256; ++i) ASSERT_EQ(wide.ScanLine(0)[i], 0);
  // 24 -> 8 finds every palette colour again.
  wide.SetPixelFormat(pf8bit);
  for (int i = 0; i < 256; ++i)
    ASSERT_EQ(HalftonePalette()[wide.ScanLine(1)[i]], HalftonePalette()[255 - i]);
}

TEST(VideoImageBitmap, LoadingFramesReusesTheStorage) {
  TBitmap frame(64, 48, pf16bit);
  Fill(frame, 9);
  const std::vector<uint8_t> image = frame.SaveToBytes();
  TBitmap work;
  work.LoadFromBytesAs(pf24bit, image.data(), image.size());
  const uint8_t* storage = work.Bits();
  work.LoadFromBytesAs(pf24bit, image.data(), image.size());
  // Reloading at the same size and depth must keep the buffer, not reallocate it.
  EXPECT_EQ(work.Bits(), storage);
}

// Indices 10 to 225 form a 6×6×6 cube with index 10 + 36r + 6g + b and levels in steps of 0x33. So
// (5, 2, 1) is index 203, and 0xFF6633 is its colour.
TEST(VideoImageBitmap, HalftonePaletteLayout) {
  const uint32_t* p = HalftonePalette();
  EXPECT_EQ(p[0], 0x000000u);
  EXPECT_EQ(p[7], 0xC0C0C0u);
  EXPECT_EQ(p[10], 0x000000u);                       // cube (0, 0, 0)
  EXPECT_EQ(p[10 + 36 * 5 + 6 * 2 + 1], 0xFF6633u);  // cube (5, 2, 1)
  EXPECT_EQ(p[225], 0xFFFFFFu);
  EXPECT_EQ(p[226], 0x0A0A0Au);  // grays 10, 20, 31, 41, 61 ...
  EXPECT_EQ(p[229], 0x292929u);
  EXPECT_EQ(p[230], 0x3D3D3Du);
  EXPECT_EQ(p[245], 0xF5F5F5u);
  EXPECT_EQ(p[248], 0x808080u);
  EXPECT_EQ(p[255], 0xFFFFFFu);
  // Nearest colours, worked out by hand.
  const uint8_t* l = HalftoneLookup();
  EXPECT_EQ(p[NearestHalftoneIndex(l, 250, 250, 250)], 0xF5F5F5u);
  EXPECT_EQ(p[NearestHalftoneIndex(l, 12, 9, 11)], 0x0A0A0Au);
  // 0xCC and 0x66 are the cube levels 204 and 102, the nearest to 200 and 100.
  EXPECT_EQ(p[NearestHalftoneIndex(l, 200, 100, 0)], 0xCC6600u);
  EXPECT_EQ(p[NearestHalftoneIndex(l, 130, 126, 129)], 0x808080u);
}

TEST(VideoImageBitmap, SizesAndFormatsOutOfRangeAreRefused) {
  TBitmap bmp;
  EXPECT_THROW(bmp.SetSize(-1, 5), EBitmapError);
  EXPECT_THROW(bmp.SetSize(5, TBitmap::kMaxDimension + 1), EBitmapError);
  EXPECT_THROW(bmp.SetPixelFormat(pf15bit), EBitmapError);
  EXPECT_THROW(TBitmap(1, 1, pfDevice), EBitmapError);
  // A width of 0 gives an empty bitmap whose BMP is only the 54 header bytes. Loading that image
  // then empties the 3×3 bitmap.
  bmp.SetSize(0, 7);
  EXPECT_TRUE(bmp.Empty());
  EXPECT_EQ(bmp.BmpSize(), 54u);
  TBitmap back(3, 3, pf24bit);
  back.LoadFromBytes(bmp.SaveToBytes());
  EXPECT_TRUE(back.Empty());
}

}  // namespace
}  // namespace qc
