#include "video/pointer_blend.h"

#include <algorithm>
#include <cassert>

namespace qc {
namespace {

// round(V / 255) for V in 0..255 × 255, without a division.
inline unsigned Div255(unsigned v) {
  v += 128;
  return (v + (v >> 8)) >> 8;
}

// The part [First, End) of a pointer of Size pixels at Pos that lies inside 0..Limit, in the
// pointer's own coordinates. 64-bit so that no position can overflow.
struct TClip {
  int64_t First = 0;
  int64_t End = 0;
};
TClip ClipAxis(int64_t pos, int64_t size, int64_t limit) {
  return TClip{std::max<int64_t>(0, -pos), std::min<int64_t>(size, limit - pos)};
}

}  // namespace

void BlendPointerRow_C(uint8_t* dst, const uint32_t* src, int count) {
  assert(Count >= 0);
  for (int i = 0; i < count; ++i, dst += 4) {
    const uint32_t p = src[i];
    const unsigned a = p >> 24;
    if (a == 0 && (p & 0xFFFFFF) == 0) continue;  // most of a pointer's square is transparent
    const unsigned keep = 255 - a;
    const unsigned b = (p & 0xFF) + Div255(dst[0] * keep);
    const unsigned g = ((p >> 8) & 0xFF) + Div255(dst[1] * keep);
    const unsigned r = ((p >> 16) & 0xFF) + Div255(dst[2] * keep);
    dst[0] = static_cast<uint8_t>(std::min(b, 255u));
    dst[1] = static_cast<uint8_t>(std::min(g, 255u));
    dst[2] = static_cast<uint8_t>(std::min(r, 255u));
  }
}

void BlendPointer(uint8_t* dst, ptrdiff_t stride, int width, int height,
                  const TPointerPixels& pointer, int x, int y) {
  if (dst == nullptr || pointer.Data == nullptr || pointer.Width <= 0 || pointer.Height <= 0)
    return;
  const TClip cols = ClipAxis(x, pointer.Width, width);
  const TClip rows = ClipAxis(y, pointer.Height, height);
  if (cols.First >= cols.End || rows.First >= rows.End) return;
  for (int64_t r = rows.First; r < rows.End; ++r) {
    uint8_t* d = dst + (y + r) * stride + (x + cols.First) * 4;
    BlendPointerRow_C(d, pointer.Data + r * pointer.Width + cols.First,
                      static_cast<int>(cols.End - cols.First));
  }
}

void DrawPointerOver(const TBitmapView& dst, int dstX, int dstY, int dstW, int dstH,
                     const TPixels32& src, const TPointerPixels& pointer, int pointerX,
                     int pointerY, std::vector<uint8_t>& scratch) {
  if (src.Data == nullptr || pointer.Data == nullptr || pointer.Width <= 0 || pointer.Height <= 0)
    return;
  // The block copy read Src's columns 0..|DstW| and rows 0..|DstH|, and no further than Src goes.
  const int64_t copiedW = std::min<int64_t>(dstW < 0 ? -int64_t{dstW} : dstW, src.Width);
  const int64_t copiedH = std::min<int64_t>(dstH < 0 ? -int64_t{dstH} : dstH, src.Height);
  const TClip cols = ClipAxis(pointerX, pointer.Width, copiedW);
  const TClip rows = ClipAxis(pointerY, pointer.Height, copiedH);
  if (cols.First >= cols.End || rows.First >= rows.End) return;

  // The piece of Src under the pointer, in Src's coordinates.
  const int64_t left = pointerX + cols.First, top = pointerY + rows.First;
  const int w = static_cast<int>(cols.End - cols.First),
            h = static_cast<int>(rows.End - rows.First);
  const size_t rowBytes = static_cast<size_t>(w) * 4;
  scratch.resize(rowBytes * static_cast<size_t>(h));
  for (int r = 0; r < h; ++r)
    std::copy_n(src.Data + (top + r) * src.Stride + left * 4, rowBytes,
                scratch.data() + r * rowBytes);
  BlendPointer(scratch.data(), static_cast<ptrdiff_t>(rowBytes), w, h, pointer,
               pointerX - static_cast<int>(left), pointerY - static_cast<int>(top));

  // The piece goes where the copy put Src's (Left, Top): a mirrored axis counts back from
  // DstX - 1 (DstY - 1), so the piece's origin moves the other way.
  const TPixels32 piece{scratch.data(), static_cast<ptrdiff_t>(rowBytes), w, h};
  const int64_t pieceX = dstW < 0 ? dstX - left : dstX + left;
  const int64_t pieceY = dstH < 0 ? dstY - top : dstY + top;
  DrawPixels32(dst, static_cast<int>(pieceX), static_cast<int>(pieceY), dstW < 0 ? -w : w,
               dstH < 0 ? -h : h, piece);
}

}  // namespace qc
