#pragma once
// One window as a capture source, taken from the window's own picture, so overlapping windows do
// not show: the one a compositing manager keeps, or, where none runs, one the source asks the
// server to keep (Composite automatic redirection of the top-level window, released when the
// source goes). Its place is looked up on every grab, so the window is followed when it moves;
// the area keeps the size the window had when the source was made. Parts of the area outside the
// window come out black, and so do parts off the screen where no window picture can be had.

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
  TWindowSource(const TDisplay& display, TWindowHandle window, TWindowPart part,
                bool allowShm = true);
  ~TWindowSource() override;

  // Empty also when the window has gone, is unmapped or minimised.
  std::optional<TPictureView> Grab(const TRect& rect) override;
  bool UsesShm() const override;

 private:
  const TDisplay& Display;
  TWindowHandle Window;
  TWindowPart Part;
  std::unique_ptr<x11::TImageReader> Reader;
  bool CanRedirect = false;  // the server has Composite
  uint32_t Redirected = 0;   // the top-level window redirected by this source, or 0

  // Moves this source's redirection to top (0: none).
  void RedirectTopLevel(uint32_t top);
  std::vector<uint8_t> Composed;  // the picture when only part of the rectangle could be read
};

}  // namespace qc::platform
