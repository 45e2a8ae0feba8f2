#pragma once
// The screen as a capture source: the primary monitor of the root window.

#include <memory>

#include "platform/capture_source.h"
#include "platform/x11/display.h"

namespace qc::platform {

namespace x11 {
class TImageReader;
}

class TScreenSource : public TCaptureSource {
 public:
  // The capture area is the primary monitor as it is now. allowShm false forces GetImage.
  // Throws EX11Error when the screen's pixel format is not 24 or 32 bits in 32-bit words.
  // The display must outlive the source.
  explicit TScreenSource(const TDisplay& display, bool allowShm = true);
  ~TScreenSource() override;

  std::optional<TPictureView> Grab(const TRect& rect) override;
  bool UsesShm() const override;

 private:
  const TDisplay& Display;
  TRect Monitor;  // the area on the root window
  std::unique_ptr<x11::TImageReader> Reader;
};

}  // namespace qc::platform
