/*
 * Maps the SPA raw video formats with four bytes per pixel onto four byte orders and rewrites rows
 * of pixels into blue, green, red, unused order. PixelOrderOf settles the order once per format,
 * and ConvertRowToBgrx then applies it to each row.
 */
#include "platform/portal/pixel_order.h"

#include <spa/param/video/raw.h>

#include <cstring>

namespace qc::platform::portal {

bool PixelOrderOf(uint32_t spaVideoFormat, TPixelOrder& order) {
  // A format with alpha shares the order of its padded twin, and its alpha byte is carried through
  // as the unused fourth byte.
  switch (spaVideoFormat) {
    case SPA_VIDEO_FORMAT_BGRx:
    case SPA_VIDEO_FORMAT_BGRA:
      order = TPixelOrder::poBGRX;
      return true;
    case SPA_VIDEO_FORMAT_RGBx:
    case SPA_VIDEO_FORMAT_RGBA:
      order = TPixelOrder::poRGBX;
      return true;
    case SPA_VIDEO_FORMAT_xRGB:
    case SPA_VIDEO_FORMAT_ARGB:
      order = TPixelOrder::poXRGB;
      return true;
    case SPA_VIDEO_FORMAT_xBGR:
    case SPA_VIDEO_FORMAT_ABGR:
      order = TPixelOrder::poXBGR;
      return true;
    default:
      return false;
  }
}

void ConvertRowToBgrx(TPixelOrder order, const uint8_t* src, uint8_t* dst, int32_t count) {
  const size_t bytes = static_cast<size_t>(count) * 4;
  if (order == TPixelOrder::poBGRX) {
    std::memcpy(dst, src, bytes);
    return;
  }
  // Each pixel as a little-endian word: byte 0 is its lowest 8 bits.
  for (size_t i = 0; i < bytes; i += 4) {
    uint32_t v;
    std::memcpy(&v, src + i, 4);
    switch (order) {
      case TPixelOrder::poRGBX:
        // Example: the bytes 11 22 33 44 in RGBX read as 0x44332211, and swapping the lowest and
        // third bytes gives 0x44112233, stored as 33 22 11 44.
        v = (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
        break;
      case TPixelOrder::poXRGB:
        v = __builtin_bswap32(v);
        break;
      case TPixelOrder::poXBGR:
        v = (v >> 8) | (v << 24);
        break;
      case TPixelOrder::poBGRX:
        break;
    }
    std::memcpy(dst + i, &v, 4);
  }
}

}  // namespace qc::platform::portal
