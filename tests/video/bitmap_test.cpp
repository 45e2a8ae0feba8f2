// The frame image: BMP bytes, loading back, rejecting bad images, depth conversion, palette.

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "video/bitmap.h"

namespace qc {
namespace {

uint32_t Le32(const std::vector<uint8_t>& B, size_t At) {
  return B[At] | B[At + 1] << 8 | B[At + 2] << 16 | static_cast<uint32_t>(B[At + 3]) << 24;
}

// Fills every pixel byte (not the row padding) from a small generator.
void Fill(TBitmap& Bmp, uint32_t Seed) {
  const size_t RowBytes = static_cast<size_t>(Bmp.Width()) * BitsPerPixel(Bmp.PixelFormat()) / 8;
  for (int Row = 0; Row < Bmp.Height(); ++Row) {
    uint8_t* P = Bmp.ScanLine(Row);
    for (size_t I = 0; I < RowBytes; ++I) {
      Seed = Seed * 1664525u + 1013904223u;
      P[I] = static_cast<uint8_t>(Seed >> 24);
    }
  }
}

struct TSizeCase {
  TPixelFormat Format;
  uint16_t BitCount;
  uint32_t Compression;
  size_t Tables;
  size_t Size;  // for 512 x 384
};

TEST(VideoImageBitmap, BmpImageOf512x384HasTheFrameSizeAndHeaders) {
  const TSizeCase Cases[] = {
      {pf24bit, 24, 0, 0, 589878},
      {pf16bit, 16, 3, 12, 393282},
      {pf8bit, 8, 0, 1024, 197686},
  };
  for (const TSizeCase& C : Cases) {
    SCOPED_TRACE(C.BitCount);
    TBitmap Bmp(512, 384, C.Format);
    const std::vector<uint8_t> B = Bmp.SaveToBytes();
    ASSERT_EQ(B.size(), C.Size);
    EXPECT_EQ(Bmp.BmpSize(), C.Size);
    EXPECT_EQ(B[0], 'B');
    EXPECT_EQ(B[1], 'M');
    EXPECT_EQ(Le32(B, 2), C.Size);            // bfSize
    EXPECT_EQ(Le32(B, 6), 0u);                // reserved
    EXPECT_EQ(Le32(B, 10), 54 + C.Tables);    // bfOffBits
    EXPECT_EQ(Le32(B, 14), 40u);              // biSize
    EXPECT_EQ(Le32(B, 18), 512u);             // biWidth
    EXPECT_EQ(Le32(B, 22), 384u);             // biHeight, positive: bottom-up
    EXPECT_EQ(B[26] | B[27] << 8, 1);         // biPlanes
    EXPECT_EQ(B[28] | B[29] << 8, C.BitCount);
    EXPECT_EQ(Le32(B, 30), C.Compression);
    EXPECT_EQ(Le32(B, 34), C.Size - 54 - C.Tables);  // biSizeImage
    if (C.Format == pf16bit) {
      EXPECT_EQ(Le32(B, 54), 0xF800u);
      EXPECT_EQ(Le32(B, 58), 0x07E0u);
      EXPECT_EQ(Le32(B, 62), 0x001Fu);
    }
    if (C.Format == pf8bit) {
      EXPECT_EQ(Le32(B, 46), 256u);  // biClrUsed
      for (int I = 0; I < 256; ++I) ASSERT_EQ(Le32(B, 54 + 4 * I), HalftonePalette()[I]);
    }
  }
}

TEST(VideoImageBitmap, RowsAreBottomUpAndPaddedToFourBytes) {
  TBitmap Bmp(3, 2, pf24bit);  // 9 bytes of pixels, 12 with padding
  EXPECT_EQ(Bmp.Stride(), 12u);
  Bmp.ScanLine(0)[0] = 0xAA;  // top row
  Bmp.ScanLine(1)[0] = 0xBB;  // bottom row
  const std::vector<uint8_t> B = Bmp.SaveToBytes();
  ASSERT_EQ(B.size(), 54u + 24u);
  EXPECT_EQ(B[54], 0xBB);       // the bottom row comes first
  EXPECT_EQ(B[54 + 12], 0xAA);
  EXPECT_EQ(Bmp.Bits(), Bmp.ScanLine(1));
  EXPECT_THROW(Bmp.ScanLine(2), EBitmapError);
  EXPECT_THROW(Bmp.ScanLine(-1), EBitmapError);
}

TEST(VideoImageBitmap, LoadOfSaveGivesTheSameBitmap) {
  const TPixelFormat Formats[] = {pf8bit, pf16bit, pf24bit, pf32bit};
  const int Sizes[][2] = {{1, 1}, {3, 5}, {7, 2}, {64, 33}};
  for (TPixelFormat F : Formats) {
    for (const auto& S : Sizes) {
      SCOPED_TRACE(testing::Message() << int(F) << " " << S[0] << "x" << S[1]);
      TBitmap A(S[0], S[1], F);
      Fill(A, static_cast<uint32_t>(S[0] * 31 + F));
      TBitmap B;
      B.LoadFromBytes(A.SaveToBytes());
      EXPECT_TRUE(A == B);
      EXPECT_EQ(B.SaveToBytes(), A.SaveToBytes());
      // Through a stream as well.
      std::stringstream Stream;
      A.SaveToStream(Stream);
      TBitmap C(2, 2, pf24bit);
      C.LoadFromStream(Stream);
      EXPECT_TRUE(A == C);
    }
  }
}

TEST(VideoImageBitmap, LoadsTopDownImages) {
  TBitmap A(4, 3, pf24bit);
  Fill(A, 7);
  std::vector<uint8_t> B = A.SaveToBytes();
  // Turn the stored rows around and negate the height.
  std::vector<uint8_t> Flipped(B.begin(), B.begin() + 54);
  for (int Row = 0; Row < 3; ++Row) {
    const uint8_t* P = A.ScanLine(Row);
    Flipped.insert(Flipped.end(), P, P + A.Stride());
  }
  const uint32_t Minus3 = static_cast<uint32_t>(-3);
  std::memcpy(&Flipped[22], &Minus3, 4);
  TBitmap C;
  C.LoadFromBytes(Flipped);
  EXPECT_TRUE(A == C);
}

TEST(VideoImageBitmap, MalformedImagesAreRejectedAndLeaveTheBitmapAlone) {
  TBitmap Good8(5, 3, pf8bit);
  Fill(Good8, 3);
  const std::vector<uint8_t> Image8 = Good8.SaveToBytes();
  const std::vector<uint8_t> Image16 = TBitmap(5, 3, pf16bit).SaveToBytes();
  auto Set32 = [](std::vector<uint8_t> B, size_t At, uint32_t V) {
    std::memcpy(&B[At], &V, 4);
    return B;
  };
  auto Set16 = [](std::vector<uint8_t> B, size_t At, uint16_t V) {
    std::memcpy(&B[At], &V, 2);
    return B;
  };
  struct TCase {
    const char* Name;
    std::vector<uint8_t> Bytes;
  };
  const TCase Cases[] = {
      {"empty", {}},
      {"shorter than the headers", std::vector<uint8_t>(Image8.begin(), Image8.begin() + 53)},
      {"no signature", Set16(Image8, 0, 0x4142)},
      {"small information header", Set32(Image8, 14, 12)},
      {"information header past the end", Set32(Image8, 14, 0x10000)},
      {"two planes", Set16(Image8, 26, 2)},
      {"negative width", Set32(Image8, 18, static_cast<uint32_t>(-5))},
      {"huge width", Set32(Image8, 18, 40000)},
      {"huge height", Set32(Image8, 22, 0x7FFFFFFF)},
      {"most negative height", Set32(Image8, 22, 0x80000000u)},
      {"4 bits per pixel", Set16(Image8, 28, 4)},
      {"run-length compression", Set32(Image8, 30, 1)},
      {"too many colours", Set32(Image8, 46, 257)},
      {"16 bits 5-5-5", Set32(Image16, 30, 0)},
      {"16 bits with other masks", Set32(Image16, 54, 0x7C00)},
      {"pixel offset past the end", Set32(Image8, 10, 0xFFFFFFF0u)},
      {"pixel offset inside the palette", Set32(Image8, 10, 60)},
      {"pixels cut short", std::vector<uint8_t>(Image8.begin(), Image8.end() - 1)},
      {"colour table cut short", std::vector<uint8_t>(Image8.begin(), Image8.begin() + 100)},
      {"masks cut short", std::vector<uint8_t>(Image16.begin(), Image16.begin() + 60)},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TBitmap Bmp = Good8;
    try {
      Bmp.LoadFromBytes(C.Bytes.data(), C.Bytes.size());
      ADD_FAILURE() << "accepted";
    } catch (const EBitmapError& E) {
      EXPECT_NE(std::string(E.what()).find("BMP"), std::string::npos) << E.what();
    }
    EXPECT_TRUE(Bmp == Good8);
  }
}

TEST(VideoImageBitmap, SixteenBitsExpandByBitReplication) {
  TBitmap Bmp(4, 1, pf16bit);
  const uint16_t Pixels[4] = {0xFFFF, 0x0000, 0x0821, 0x8410};  // white, black, lowest bits, mid
  std::memcpy(Bmp.ScanLine(0), Pixels, sizeof Pixels);
  TBitmap Wide;
  Wide.LoadFromBytesAs(pf24bit, Bmp.SaveToBytes().data(), Bmp.BmpSize());
  ASSERT_EQ(Wide.PixelFormat(), pf24bit);
  const uint8_t Expected[12] = {255, 255, 255, 0, 0, 0, 8, 4, 8, 132, 130, 132};  // B, G, R
  EXPECT_EQ(std::memcmp(Wide.ScanLine(0), Expected, 12), 0);
  Bmp.SetPixelFormat(pf24bit);
  EXPECT_TRUE(Bmp == Wide);
  // And back: truncation gives the original 5-6-5 values.
  Bmp.SetPixelFormat(pf16bit);
  EXPECT_EQ(std::memcmp(Bmp.ScanLine(0), Pixels, sizeof Pixels), 0);
}

TEST(VideoImageBitmap, EightBitsExpandThroughThePalette) {
  TBitmap Bmp(256, 2, pf8bit);
  for (int I = 0; I < 256; ++I) Bmp.ScanLine(1)[I] = static_cast<uint8_t>(255 - I);
  TBitmap Wide;
  Wide.LoadFromBytesAs(pf24bit, Bmp.SaveToBytes().data(), Bmp.BmpSize());
  for (int I = 0; I < 256; ++I) {
    const uint32_t C = HalftonePalette()[255 - I];
    const uint8_t* P = Wide.ScanLine(1) + 3 * I;
    ASSERT_EQ(P[0] | P[1] << 8 | P[2] << 16, static_cast<int>(C)) << I;
  }
  // Row 0 is index 0: black.
  for (int I = 0; I < 3 * 256; ++I) ASSERT_EQ(Wide.ScanLine(0)[I], 0);
  // 24 -> 8 finds every palette colour again.
  Wide.SetPixelFormat(pf8bit);
  for (int I = 0; I < 256; ++I)
    ASSERT_EQ(HalftonePalette()[Wide.ScanLine(1)[I]], HalftonePalette()[255 - I]);
}

TEST(VideoImageBitmap, LoadingFramesReusesTheStorage) {
  TBitmap Frame(64, 48, pf16bit);
  Fill(Frame, 9);
  const std::vector<uint8_t> Image = Frame.SaveToBytes();
  TBitmap Work;
  Work.LoadFromBytesAs(pf24bit, Image.data(), Image.size());
  const uint8_t* Storage = Work.Bits();
  Work.LoadFromBytesAs(pf24bit, Image.data(), Image.size());
  EXPECT_EQ(Work.Bits(), Storage);
}

TEST(VideoImageBitmap, HalftonePaletteLayout) {
  const uint32_t* P = HalftonePalette();
  EXPECT_EQ(P[0], 0x000000u);
  EXPECT_EQ(P[7], 0xC0C0C0u);
  EXPECT_EQ(P[10], 0x000000u);                      // cube (0, 0, 0)
  EXPECT_EQ(P[10 + 36 * 5 + 6 * 2 + 1], 0xFF6633u);  // cube (5, 2, 1)
  EXPECT_EQ(P[225], 0xFFFFFFu);
  EXPECT_EQ(P[226], 0x0A0A0Au);  // grays 10, 20, 31, 41, 61 ...
  EXPECT_EQ(P[229], 0x292929u);
  EXPECT_EQ(P[230], 0x3D3D3Du);
  EXPECT_EQ(P[245], 0xF5F5F5u);
  EXPECT_EQ(P[248], 0x808080u);
  EXPECT_EQ(P[255], 0xFFFFFFu);
  // Nearest colours, worked out by hand.
  const uint8_t* L = HalftoneLookup();
  EXPECT_EQ(P[NearestHalftoneIndex(L, 250, 250, 250)], 0xF5F5F5u);
  EXPECT_EQ(P[NearestHalftoneIndex(L, 12, 9, 11)], 0x0A0A0Au);
  EXPECT_EQ(P[NearestHalftoneIndex(L, 200, 100, 0)], 0xCC6600u);
  EXPECT_EQ(P[NearestHalftoneIndex(L, 130, 126, 129)], 0x808080u);
}

TEST(VideoImageBitmap, SizesAndFormatsOutOfRangeAreRefused) {
  TBitmap Bmp;
  EXPECT_THROW(Bmp.SetSize(-1, 5), EBitmapError);
  EXPECT_THROW(Bmp.SetSize(5, TBitmap::MaxDimension + 1), EBitmapError);
  EXPECT_THROW(Bmp.SetPixelFormat(pf15bit), EBitmapError);
  EXPECT_THROW(TBitmap(1, 1, pfDevice), EBitmapError);
  Bmp.SetSize(0, 7);
  EXPECT_TRUE(Bmp.Empty());
  EXPECT_EQ(Bmp.BmpSize(), 54u);
  TBitmap Back(3, 3, pf24bit);
  Back.LoadFromBytes(Bmp.SaveToBytes());
  EXPECT_TRUE(Back.Empty());
}

}  // namespace
}  // namespace qc
