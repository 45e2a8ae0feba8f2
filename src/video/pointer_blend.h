#pragma once
// The mouse pointer drawn into a captured picture: its image, premultiplied ARGB as the display
// hands it over, blended over the pixels under it. Only the pointer's own rectangle is touched.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "video/bitmap.h"

namespace qc {

// A pointer image somebody else owns: Width × Height words 0xAARRGGBB whose colours are already
// multiplied by their alpha; rows Width words apart, row 0 the top row.
struct TPointerPixels {
  const uint32_t* Data = nullptr;
  int Width = 0;
  int Height = 0;
};

// Count pixels of Src over Dst (blue, green, red, unused bytes): each colour becomes
// Src + Dst × (255 − A) / 255, rounded to the nearest integer and held at 255 (a colour larger
// than its alpha is not premultiplied; the display should never send one). The unused byte is
// left as it was.
void BlendPointerRow_C(uint8_t* dst, const uint32_t* src, int count);

// Blends Pointer with its top-left corner at (X, Y) over a 32-bit picture of Width × Height
// pixels whose rows lie Stride bytes apart (row 0 at Dst). Clipped at every edge of the picture:
// what lies outside is left out, never wrapped to the other side.
void BlendPointer(uint8_t* dst, ptrdiff_t stride, int width, int height,
                  const TPointerPixels& pointer, int x, int y);

// The pointer laid over a block copy that has just been made: DrawPixels32(Dst, DstX, DstY,
// DstW, DstH, Src) copied the grabbed picture Src (mirrored where DstW or DstH is negative); this
// draws the part of Src under the pointer, whose top-left corner lies at (PointerX, PointerY) in
// Src's coordinates, again with the pointer blended in, at the place the copy put it. The result
// equals blending the pointer into Src first and copying all of it; Src itself is not written
// (it may be the display's shared memory). Scratch holds the pointer-sized piece between calls.
void DrawPointerOver(const TBitmapView& dst, int dstX, int dstY, int dstW, int dstH,
                     const TPixels32& src, const TPointerPixels& pointer, int pointerX,
                     int pointerY, std::vector<uint8_t>& scratch);
inline void DrawPointerOver(TBitmap& dst, int dstX, int dstY, int dstW, int dstH,
                            const TPixels32& src, const TPointerPixels& pointer, int pointerX,
                            int pointerY, std::vector<uint8_t>& scratch) {
  DrawPointerOver(dst.View(), dstX, dstY, dstW, dstH, src, pointer, pointerX, pointerY, scratch);
}

}  // namespace qc
