#pragma once
// Pixel depths, numbered as the profile file's PixelFormat stores them, so that the stored byte
// and the bitmap's format compare directly.

#include <cstdint>

namespace qc {

// Position of a depth in the toolkit's pixel-format enumeration (device-dependent, 1, 4, 8, 15,
// 16, 24 and 32 bits, custom). The frame uses 8, 16 and 24 bits (3, 5, 6); the capture thread's
// work bitmaps use 32 bits (7). The other values are not supported by TBitmap.
enum TPixelFormat : uint8_t {
  pfDevice = 0,
  pf1bit = 1,
  pf4bit = 2,
  pf8bit = 3,
  pf15bit = 4,
  pf16bit = 5,
  pf24bit = 6,
  pf32bit = 7,
  pfCustom = 8,
};

}  // namespace qc
