#pragma once
// Reads rectangles of a window or pixmap as 32-bit pixels: through a shared-memory segment that is
// reused for every read (MIT-SHM), or with a plain GetImage where SHM is not available.
// Internal to the X11 layer.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/x11/display.h"
#include "platform/x11/x11_internal.h"
#include "platform/x11/x11_types.h"

struct xcb_get_image_reply_t;

namespace qc::platform::x11 {

class TImageReader {
 public:
  // maxPixels: the largest rectangle that will be read. allowShm false forces GetImage.
  // Throws EX11Error when the server's pixels are not 32-bit little-endian words.
  TImageReader(const TDisplay& display, size_t maxPixels, bool allowShm);
  ~TImageReader();
  TImageReader(const TImageReader&) = delete;
  TImageReader& operator=(const TImageReader&) = delete;

  bool UsesShm() const { return ShmAddr != nullptr; }

  // Reads (x, y, w, h) of drawable. The view lives until the next Read. Empty on any refusal of
  // the server (drawable gone or unmapped, rectangle not on screen, depth other than 24 or 32)
  // and when w × h exceeds maxPixels.
  std::optional<TPictureView> Read(uint32_t drawable, int32_t x, int32_t y, int32_t w, int32_t h);

 private:
  const TDisplay& Display;
  size_t MaxPixels;
  uint8_t* ShmAddr = nullptr;
  uint32_t ShmSeg = 0;
  // The last GetImage reply, kept so the view can point into it without a copy.
  TReply<xcb_get_image_reply_t> LastReply;
};

}  // namespace qc::platform::x11
