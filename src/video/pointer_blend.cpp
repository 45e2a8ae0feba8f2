#include "video/pointer_blend.h"

#include <algorithm>
#include <cassert>

namespace qc {
namespace {

// round(V / 255) for V in 0..255 × 255, without a division.
inline unsigned Div255(unsigned V) {
  V += 128;
  return (V + (V >> 8)) >> 8;
}

// The part [First, End) of a pointer of Size pixels at Pos that lies inside 0..Limit, in the
// pointer's own coordinates. 64-bit so that no position can overflow.
struct TClip {
  int64_t First = 0;
  int64_t End = 0;
};
TClip ClipAxis(int64_t Pos, int64_t Size, int64_t Limit) {
  return TClip{std::max<int64_t>(0, -Pos), std::min<int64_t>(Size, Limit - Pos)};
}

}  // namespace

void BlendPointerRow_C(uint8_t* Dst, const uint32_t* Src, int Count) {
  assert(Count >= 0);
  for (int I = 0; I < Count; ++I, Dst += 4) {
    const uint32_t P = Src[I];
    const unsigned A = P >> 24;
    if (A == 0 && (P & 0xFFFFFF) == 0) continue;  // most of a pointer's square is transparent
    const unsigned Keep = 255 - A;
    const unsigned B = (P & 0xFF) + Div255(Dst[0] * Keep);
    const unsigned G = ((P >> 8) & 0xFF) + Div255(Dst[1] * Keep);
    const unsigned R = ((P >> 16) & 0xFF) + Div255(Dst[2] * Keep);
    Dst[0] = static_cast<uint8_t>(std::min(B, 255u));
    Dst[1] = static_cast<uint8_t>(std::min(G, 255u));
    Dst[2] = static_cast<uint8_t>(std::min(R, 255u));
  }
}

void BlendPointer(uint8_t* Dst, ptrdiff_t Stride, int Width, int Height, const TPointerPixels& Pointer, int X,
                  int Y) {
  if (Dst == nullptr || Pointer.Data == nullptr || Pointer.Width <= 0 || Pointer.Height <= 0) return;
  const TClip Cols = ClipAxis(X, Pointer.Width, Width);
  const TClip Rows = ClipAxis(Y, Pointer.Height, Height);
  if (Cols.First >= Cols.End || Rows.First >= Rows.End) return;
  for (int64_t R = Rows.First; R < Rows.End; ++R) {
    uint8_t* D = Dst + (Y + R) * Stride + (X + Cols.First) * 4;
    BlendPointerRow_C(D, Pointer.Data + R * Pointer.Width + Cols.First, static_cast<int>(Cols.End - Cols.First));
  }
}

void DrawPointerOver(const TBitmapView& Dst, int DstX, int DstY, int DstW, int DstH, const TPixels32& Src,
                     const TPointerPixels& Pointer, int PointerX, int PointerY, std::vector<uint8_t>& Scratch) {
  if (Src.Data == nullptr || Pointer.Data == nullptr || Pointer.Width <= 0 || Pointer.Height <= 0) return;
  // The block copy read Src's columns 0..|DstW| and rows 0..|DstH|, and no further than Src goes.
  const int64_t CopiedW = std::min<int64_t>(DstW < 0 ? -int64_t{DstW} : DstW, Src.Width);
  const int64_t CopiedH = std::min<int64_t>(DstH < 0 ? -int64_t{DstH} : DstH, Src.Height);
  const TClip Cols = ClipAxis(PointerX, Pointer.Width, CopiedW);
  const TClip Rows = ClipAxis(PointerY, Pointer.Height, CopiedH);
  if (Cols.First >= Cols.End || Rows.First >= Rows.End) return;

  // The piece of Src under the pointer, in Src's coordinates.
  const int64_t Left = PointerX + Cols.First, Top = PointerY + Rows.First;
  const int W = static_cast<int>(Cols.End - Cols.First), H = static_cast<int>(Rows.End - Rows.First);
  const size_t RowBytes = static_cast<size_t>(W) * 4;
  Scratch.resize(RowBytes * static_cast<size_t>(H));
  for (int R = 0; R < H; ++R)
    std::copy_n(Src.Data + (Top + R) * Src.Stride + Left * 4, RowBytes, Scratch.data() + R * RowBytes);
  BlendPointer(Scratch.data(), static_cast<ptrdiff_t>(RowBytes), W, H, Pointer, PointerX - static_cast<int>(Left),
               PointerY - static_cast<int>(Top));

  // The piece goes where the copy put Src's (Left, Top): a mirrored axis counts back from
  // DstX - 1 (DstY - 1), so the piece's origin moves the other way.
  const TPixels32 Piece{Scratch.data(), static_cast<ptrdiff_t>(RowBytes), W, H};
  const int64_t PieceX = DstW < 0 ? DstX - Left : DstX + Left;
  const int64_t PieceY = DstH < 0 ? DstY - Top : DstY + Top;
  DrawPixels32(Dst, static_cast<int>(PieceX), static_cast<int>(PieceY), DstW < 0 ? -W : W, DstH < 0 ? -H : H,
               Piece);
}

}  // namespace qc
