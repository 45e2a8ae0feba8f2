/*
 * Captures rectangles of the primary monitor, given relative to the monitor's corner, by
 * offsetting them into root-window coordinates and reading the root window through one reader.
 */
#include "platform/x11/screen_source.h"

#include "platform/x11/image_reader.h"

namespace qc::platform {

TScreenSource::TScreenSource(const TDisplay& display, bool allowShm)
    : Display(display), Monitor(display.PrimaryMonitor()) {
  Area = TRect{0, 0, Monitor.Width, Monitor.Height};
  // The limit is the whole monitor, e.g. 1920×1080 gives 2073600 pixels.
  Reader = std::make_unique<x11::TImageReader>(
      display, static_cast<size_t>(Monitor.Width) * static_cast<size_t>(Monitor.Height), allowShm);
}

TScreenSource::~TScreenSource() = default;

std::optional<TPictureView> TScreenSource::Grab(const TRect& rect) {
  if (!InsideArea(rect)) return std::nullopt;
  return Reader->Read(Display.RootWindow(), Monitor.Left + rect.Left, Monitor.Top + rect.Top,
                      rect.Width, rect.Height);
}

bool TScreenSource::UsesShm() const { return Reader->UsesShm(); }

}  // namespace qc::platform
