/*
 * Draws the pointer over a grabbed copy: asks the source where the pointer is, skips a missing or
 * malformed image, then blends it at its offset within the grabbed rectangle, reusing one scratch
 * buffer.
 */
#include "capture/pointer_overlay.h"

#include "video/pointer_blend.h"

namespace qc {

TPointerOverlay::TPointerOverlay(std::unique_ptr<platform::TPointerSource> source,
                                 const platform::TRect& grabbed)
    : Source(std::move(source)), Grabbed(grabbed) {}

void TPointerOverlay::Draw(const TBitmapView& dst, int dstX, int dstY, int dstW, int dstH,
                           const TPixels32& picture) {
  const std::optional<platform::TPointerPlacement> at = Source->Locate();
  if (!at || at->Image == nullptr) return;
  const platform::TPointerImage& image = *at->Image;
  // A 32x32 image needs at least 1024 pixels; anything less is skipped.
  if (image.Width <= 0 || image.Height <= 0 ||
      image.Pixels.size() < static_cast<size_t>(image.Width) * static_cast<size_t>(image.Height))
    return;
  const TPointerPixels pointer{image.Pixels.data(), image.Width, image.Height};
  // Screen places become grab-relative: a pointer at left 130 over a grab from 100 lands 30 pixels
  // in.
  DrawPointerOver(dst, dstX, dstY, dstW, dstH, picture, pointer, at->Left - Grabbed.Left,
                  at->Top - Grabbed.Top, Scratch);
}

}  // namespace qc
