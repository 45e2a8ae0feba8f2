#pragma once
// The byte orders of 32-bit pictures a PipeWire stream may carry, turned into the blue, green,
// red, unused order the capture engine takes. Internal to the portal source.

#include <cstdint>

namespace qc::platform::portal {

// Bytes in memory, first to last.
enum class TPixelOrder : uint8_t { poBGRX, poRGBX, poXRGB, poXBGR };

// The order of a SPA video format (BGRx/BGRA, RGBx/RGBA, xRGB/ARGB, xBGR/ABGR); false for others.
bool PixelOrderOf(uint32_t spaVideoFormat, TPixelOrder& order);

// count pixels from src in order into dst as blue, green, red, unused. Buffers must not overlap.
void ConvertRowToBgrx(TPixelOrder order, const uint8_t* src, uint8_t* dst, int32_t count);

}  // namespace qc::platform::portal
