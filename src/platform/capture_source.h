#pragma once
// Where the capture thread takes its pictures from: the screen or one window, through whichever
// display backend the session has.

#include <cstdint>
#include <optional>

#include "platform/picture.h"

namespace qc::platform {

class TCaptureSource {
 public:
  virtual ~TCaptureSource() = default;

  // The capture area's size, fixed when the source was made. Rectangles passed to Grab are in
  // the area's coordinates (origin at its top-left corner).
  int32_t AreaWidth() const { return Area.Width; }
  int32_t AreaHeight() const { return Area.Height; }

  // One thread at a time (the capture thread). Takes the picture of rect, which must lie inside
  // the area. The view belongs to the source and stays valid until the next Grab or the source's
  // end. Empty when there is no picture this time (a window that is gone, unmapped or minimised,
  // a rectangle not inside the area): the caller leaves its frame as it was.
  virtual std::optional<TPictureView> Grab(const TRect& rect) = 0;

  // True when pictures come through a shared-memory segment (MIT-SHM), false for GetImage.
  virtual bool UsesShm() const = 0;

 protected:
  // True when rect is non-empty and lies inside the area.
  bool InsideArea(const TRect& rect) const {
    return rect.Width > 0 && rect.Height > 0 && rect.Left >= 0 && rect.Top >= 0 &&
           rect.Width <= Area.Width - rect.Left && rect.Height <= Area.Height - rect.Top;
  }

  TRect Area;  // Width and Height used; set by the constructor of the source
};

}  // namespace qc::platform
