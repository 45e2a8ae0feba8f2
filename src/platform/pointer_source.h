#pragma once
// Where the mouse pointer is, for drawing it into the frames of a recording. A display backend
// whose pictures carry the pointer already (the portal's embedded cursor mode) makes none.

#include <cstdint>
#include <optional>
#include <vector>

namespace qc::platform {

// The pointer's image: Width × Height words 0xAARRGGBB with the colours multiplied by their
// alpha, rows Width words apart; the hot spot (HotX, HotY) is the pixel at the pointer's position.
struct TPointerImage {
  std::vector<uint32_t> Pixels;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t HotX = 0;
  int32_t HotY = 0;
};

// The image to draw and where its top-left corner lies, in the capture area's coordinates (the
// same as the capture source's; parts of it may lie outside the area).
struct TPointerPlacement {
  const TPointerImage* Image = nullptr;
  int32_t Left = 0;
  int32_t Top = 0;
};

class TPointerSource {
 public:
  virtual ~TPointerSource() = default;
  // One thread at a time (the capture thread). The pointer as it is now. The image belongs to
  // the source and stays valid until the next call. Empty when no pointer is to be drawn: it is
  // not over the captured window, or the display cannot say.
  virtual std::optional<TPointerPlacement> Locate() = 0;
};

}  // namespace qc::platform
