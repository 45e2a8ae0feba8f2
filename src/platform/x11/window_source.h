#pragma once
// One window as a capture source, taken from the window itself (overlapping windows do not show
// when a compositing manager keeps window pictures). Its place is looked up on every grab, so the
// window is followed when it moves; the area keeps the size the window had when the source was
// made. Parts of the area outside the window, or off the screen without a compositing manager,
// come out black.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/capture_source.h"
#include "platform/x11/display.h"

namespace qc::platform {

namespace x11 {
class TImageReader;
}

class TWindowSource : public TCaptureSource {
 public:
  // part: the whole window (frame and title bar) or the client area. allowShm false forces
  // GetImage. Throws EX11Error when the window does not exist or the screen's pixel format is not
  // supported. The display must outlive the source.
  TWindowSource(const TDisplay& display, TWindowHandle window, TWindowPart part, bool allowShm = true);
  ~TWindowSource() override;

  // Empty also when the window has gone, is unmapped or minimised.
  std::optional<TPictureView> Grab(const TRect& rect) override;
  bool UsesShm() const override;

 private:
  const TDisplay& Display;
  TWindowHandle Window;
  TWindowPart Part;
  std::unique_ptr<x11::TImageReader> Reader;
  std::vector<uint8_t> Composed;  // the picture when only part of the rectangle could be read
};

}  // namespace qc::platform
