#pragma once
// The mouse pointer drawn into a recording's frames: laid over the capture thread's copy of each
// grabbed picture, before that copy is scaled, so that it mirrors and scales with the picture.

#include <memory>
#include <vector>

#include "platform/picture.h"
#include "platform/pointer_source.h"
#include "video/bitmap.h"

namespace qc {

class TPointerOverlay {
 public:
  // grabbed: the rectangle of the capture area the capture thread grabs every frame.
  TPointerOverlay(std::unique_ptr<platform::TPointerSource> source, const platform::TRect& grabbed);

  // Capture thread. Call right after DrawPixels32(Dst, DstX, DstY, DstW, DstH, Picture) has copied
  // the grabbed picture: draws the pointer over that copy (at the mirrored place where the copy
  // mirrors), clipped at the grabbed rectangle's edges. Touches only the pointer's rectangle.
  void Draw(const TBitmapView& dst, int dstX, int dstY, int dstW, int dstH,
            const TPixels32& picture);

 private:
  std::unique_ptr<platform::TPointerSource> Source;
  platform::TRect Grabbed;
  std::vector<uint8_t> Scratch;
};

}  // namespace qc
