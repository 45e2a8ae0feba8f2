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

TSpan Clip(int64_t dstPos, int64_t extent, int64_t dstSize, int64_t srcPos, int64_t srcSize) {
  TSpan s;
  s.Mirrored = extent < 0;
  const int64_t count = s.Mirrored ? -extent : extent;
  int64_t dstLo, dstHi;
  if (s.Mirrored) {
    dstLo = dstPos - dstSize;  // DstPos - 1 - i <= DstSize - 1
    dstHi = dstPos;            // DstPos - 1 - i >= 0
  } else {
    dstLo = -dstPos;
    dstHi = dstSize - dstPos;
  }
  s.First = std::max({int64_t{0}, -srcPos, dstLo});
  s.End = std::min({count, srcSize - srcPos, dstHi});
  return s;
}

int64_t DstIndex(int64_t dstPos, const TSpan& s, int64_t i) {
  return s.Mirrored ? dstPos - 1 - i : dstPos + i;
}

}  // namespace

void DrawPixels32(TBitmap& dst, int dstX, int dstY, int dstW, int dstH, const TPixels32& src,
                  int srcX, int srcY) {
  if (dst.Empty()) return;
  DrawPixels32(dst.View(), dstX, dstY, dstW, dstH, src, srcX, srcY);
}

void DrawPixels32(const TBitmapView& dst, int dstX, int dstY, int dstW, int dstH,
                  const TPixels32& src, int srcX, int srcY) {
  if (dst.Empty() || src.Data == nullptr || src.Width <= 0 || src.Height <= 0) return;
  const TSpan cols = Clip(dstX, dstW, dst.Width, srcX, src.Width);
  const TSpan rows = Clip(dstY, dstH, dst.Height, srcY, src.Height);
  if (cols.First >= cols.End || rows.First >= rows.End) return;

  const int count = static_cast<int>(cols.End - cols.First);
  const int step = cols.Mirrored ? -1 : 1;
  const int64_t dstCol = DstIndex(dstX, cols, cols.First);
  const size_t bytesPerPixel = static_cast<size_t>(BitsPerPixel(dst.Format) / 8);
  const TPixelFormat format = dst.Format;
  const uint8_t* lookup = format == pf8bit ? HalftoneLookup() : nullptr;
  // 24 bits left to right with the processor's shuffles where it has them.
  void (*to24)(uint8_t*, const uint8_t*, int, int) = rows::Bgrx32To24;
#if defined(__x86_64__) || defined(__i386__)
  if (format == pf24bit && step > 0 && CpuFeatures().AVX2)
    to24 = [](uint8_t* d, const uint8_t* s, int n, int) { rows::Bgrx32To24_AVX2(d, s, n); };
#endif

  for (int64_t i = rows.First; i < rows.End; ++i) {
    const uint8_t* s = src.Data + (srcY + i) * src.Stride + (srcX + cols.First) * 4;
    uint8_t* d = dst.ScanLine(static_cast<int>(DstIndex(dstY, rows, i))) +
                 static_cast<size_t>(dstCol) * bytesPerPixel;
    switch (format) {
      case pf8bit:
        rows::Bgrx32To8(d, s, count, step, lookup);
        break;
      case pf16bit:
        rows::Bgrx32To565(d, s, count, step);
        break;
      case pf24bit:
        to24(d, s, count, step);
        break;
      default:
        rows::Bgrx32To32(d, s, count, step);
        break;
    }
  }
}

void WidenRows(const TBitmapView& dst, const uint8_t* src, size_t srcStride,
               TPixelFormat srcFormat) {
  if (dst.Format != pf24bit && dst.Format != pf32bit)
    throw EBitmapError("rows are widened to 24 or 32 bits only");
  if (srcFormat != pf8bit && srcFormat != pf16bit && srcFormat != dst.Format)
    throw EBitmapError("only 8- and 16-bit rows are widened");
  if (dst.Empty()) return;
  const uint32_t* palette = HalftonePalette();
  const uint32_t* table = rows::Expand565Table();
  const int w = dst.Width;
  // Both blocks are bottom-up, so row I of one is row I of the other.
  for (int i = 0; i < dst.Height; ++i) {
    const uint8_t* s = src + static_cast<size_t>(i) * srcStride;
    uint8_t* d = dst.Bits + static_cast<size_t>(i) * dst.Stride;
    if (srcFormat == dst.Format) {
      std::memcpy(d, s, RowStride(w, srcFormat));
    } else if (dst.Format == pf24bit) {
      if (srcFormat == pf8bit)
        rows::Pal8To24(d, s, w, palette);
      else
        rows::Rgb565To24(d, s, w);
    } else if (srcFormat == pf8bit) {
      for (int x = 0; x < w; ++x) PutLe32(d + 4 * x, palette[s[x]] & 0xFFFFFFu);
    } else {
      for (int x = 0; x < w; ++x) PutLe32(d + 4 * x, table[GetLe16(s + 2 * x)]);
    }
  }
}

}  // namespace qc
