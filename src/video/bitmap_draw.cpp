// DrawPixels32: a clipped, optionally mirrored block copy of a 32-bit picture into a bitmap,
// converting to the bitmap's depth on the way; WidenRows: a frame's rows to the encoder's depth.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "video/bitmap.h"
#include "video/cpu_features.h"
#include "video/pixel_rows.h"

namespace qc {
namespace {

// The offsets i in [First, End) along one axis at which both the source position SrcPos + i
// and the destination position (DstPos + i, or DstPos - 1 - i when mirrored) lie inside their
// images. 64-bit so that no sum of the int arguments can overflow.
struct TSpan {
  int64_t First = 0;
  int64_t End = 0;
  bool Mirrored = false;
};

TSpan Clip(int64_t DstPos, int64_t Extent, int64_t DstSize, int64_t SrcPos, int64_t SrcSize) {
  TSpan S;
  S.Mirrored = Extent < 0;
  const int64_t Count = S.Mirrored ? -Extent : Extent;
  int64_t DstLo, DstHi;
  if (S.Mirrored) {
    DstLo = DstPos - DstSize;  // DstPos - 1 - i <= DstSize - 1
    DstHi = DstPos;            // DstPos - 1 - i >= 0
  } else {
    DstLo = -DstPos;
    DstHi = DstSize - DstPos;
  }
  S.First = std::max({int64_t{0}, -SrcPos, DstLo});
  S.End = std::min({Count, SrcSize - SrcPos, DstHi});
  return S;
}

int64_t DstIndex(int64_t DstPos, const TSpan& S, int64_t I) {
  return S.Mirrored ? DstPos - 1 - I : DstPos + I;
}

}  // namespace

void DrawPixels32(TBitmap& Dst, int DstX, int DstY, int DstW, int DstH, const TPixels32& Src,
                  int SrcX, int SrcY) {
  if (Dst.Empty()) return;
  DrawPixels32(Dst.View(), DstX, DstY, DstW, DstH, Src, SrcX, SrcY);
}

void DrawPixels32(const TBitmapView& Dst, int DstX, int DstY, int DstW, int DstH, const TPixels32& Src,
                  int SrcX, int SrcY) {
  if (Dst.Empty() || Src.Data == nullptr || Src.Width <= 0 || Src.Height <= 0) return;
  const TSpan Cols = Clip(DstX, DstW, Dst.Width, SrcX, Src.Width);
  const TSpan Rows = Clip(DstY, DstH, Dst.Height, SrcY, Src.Height);
  if (Cols.First >= Cols.End || Rows.First >= Rows.End) return;

  const int Count = static_cast<int>(Cols.End - Cols.First);
  const int Step = Cols.Mirrored ? -1 : 1;
  const int64_t DstCol = DstIndex(DstX, Cols, Cols.First);
  const size_t BytesPerPixel = static_cast<size_t>(BitsPerPixel(Dst.Format) / 8);
  const TPixelFormat Format = Dst.Format;
  const uint8_t* Lookup = Format == pf8bit ? HalftoneLookup() : nullptr;
  // 24 bits left to right with the processor's shuffles where it has them.
  void (*To24)(uint8_t*, const uint8_t*, int, int) = rows::Bgrx32To24;
#if defined(__x86_64__) || defined(__i386__)
  if (Format == pf24bit && Step > 0 && CpuFeatures().AVX2)
    To24 = [](uint8_t* D, const uint8_t* S, int N, int) { rows::Bgrx32To24_AVX2(D, S, N); };
#endif

  for (int64_t I = Rows.First; I < Rows.End; ++I) {
    const uint8_t* S = Src.Data + (SrcY + I) * Src.Stride + (SrcX + Cols.First) * 4;
    uint8_t* D = Dst.ScanLine(static_cast<int>(DstIndex(DstY, Rows, I))) +
                 static_cast<size_t>(DstCol) * BytesPerPixel;
    switch (Format) {
      case pf8bit: rows::Bgrx32To8(D, S, Count, Step, Lookup); break;
      case pf16bit: rows::Bgrx32To565(D, S, Count, Step); break;
      case pf24bit: To24(D, S, Count, Step); break;
      default: rows::Bgrx32To32(D, S, Count, Step); break;
    }
  }
}

void WidenRows(const TBitmapView& Dst, const uint8_t* Src, size_t SrcStride, TPixelFormat SrcFormat) {
  if (Dst.Format != pf24bit && Dst.Format != pf32bit)
    throw EBitmapError("rows are widened to 24 or 32 bits only");
  if (SrcFormat != pf8bit && SrcFormat != pf16bit && SrcFormat != Dst.Format)
    throw EBitmapError("only 8- and 16-bit rows are widened");
  if (Dst.Empty()) return;
  const uint32_t* Palette = HalftonePalette();
  const uint32_t* Table = rows::Expand565Table();
  const int W = Dst.Width;
  // Both blocks are bottom-up, so row I of one is row I of the other.
  for (int I = 0; I < Dst.Height; ++I) {
    const uint8_t* S = Src + static_cast<size_t>(I) * SrcStride;
    uint8_t* D = Dst.Bits + static_cast<size_t>(I) * Dst.Stride;
    if (SrcFormat == Dst.Format) {
      std::memcpy(D, S, RowStride(W, SrcFormat));
    } else if (Dst.Format == pf24bit) {
      if (SrcFormat == pf8bit) rows::Pal8To24(D, S, W, Palette);
      else rows::Rgb565To24(D, S, W);
    } else if (SrcFormat == pf8bit) {
      for (int X = 0; X < W; ++X) rows::Store32(D + 4 * X, Palette[S[X]] & 0xFFFFFFu);
    } else {
      for (int X = 0; X < W; ++X) rows::Store32(D + 4 * X, Table[rows::Load16(S + 2 * X)]);
    }
  }
}

}  // namespace qc
