#pragma once
// Row converters between the frame depths, used by TBitmap (format change, loading) and by
// DrawPixels32. Internal to qc_video. Each writes Count pixels; a negative DstStep (in pixels)
// writes leftwards from Dst, which is how a block copy mirrors.

#include <bit>
#include <cstdint>
#include <cstring>

#include "core/le_bytes.h"

static_assert(std::endian::native == std::endian::little, "pixel words are read little-endian");

namespace qc::rows {

// 5-6-5 from 8-bit channels: truncation.
inline uint16_t To565(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}
// 8-bit channels from 5-6-5: bit replication, so 0 stays 0 and full scale becomes 255.
inline void From565(uint16_t v, uint8_t& r, uint8_t& g, uint8_t& b) {
  const unsigned r5 = v >> 11, g6 = (v >> 5) & 63, b5 = v & 31;
  r = static_cast<uint8_t>(r5 << 3 | r5 >> 2);
  g = static_cast<uint8_t>(g6 << 2 | g6 >> 4);
  b = static_cast<uint8_t>(b5 << 3 | b5 >> 2);
}

// Four pixels 0x??RRGGBB as twelve bytes B, G, R, B, G, R, ... in three 32-bit stores.
inline void Store4x24(uint8_t* dst, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  PutLe32(dst, (a & 0xFFFFFF) | b << 24);
  PutLe32(dst + 4, ((b >> 8) & 0xFFFF) | c << 16);
  PutLe32(dst + 8, ((c >> 16) & 0xFF) | d << 8);
}
inline void Store1x24(uint8_t* dst, uint32_t a) {
  dst[0] = static_cast<uint8_t>(a);
  dst[1] = static_cast<uint8_t>(a >> 8);
  dst[2] = static_cast<uint8_t>(a >> 16);
}

// 0x00RRGGBB from 5-6-5, by bit replication.
inline uint32_t Expand565(uint32_t v) {
  const uint32_t r5 = v >> 11, g6 = (v >> 5) & 63, b5 = v & 31;
  return (r5 << 3 | r5 >> 2) << 16 | (g6 << 2 | g6 >> 4) << 8 | (b5 << 3 | b5 >> 2);
}

// --- to 24 bits (what the encoder needs for every 8- and 16-bit frame) ---

inline void Pal8To24(uint8_t* dst, const uint8_t* src, int count, const uint32_t* palette) {
  int i = 0;
  for (; i + 4 <= count; i += 4)
    Store4x24(dst + 3 * i, palette[src[i]], palette[src[i + 1]], palette[src[i + 2]],
              palette[src[i + 3]]);
  for (; i < count; ++i) Store1x24(dst + 3 * i, palette[src[i]]);
}

// Expand565 of every 16-bit value (256 KiB, built once): a lookup beats the arithmetic.
const uint32_t* Expand565Table();

inline void Rgb565To24(uint8_t* dst, const uint8_t* src, int count) {
  const uint32_t* t = Expand565Table();
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    const uint32_t p01 = GetLe32(src + 2 * i), p23 = GetLe32(src + 2 * i + 4);
    Store4x24(dst + 3 * i, t[p01 & 0xFFFF], t[p01 >> 16], t[p23 & 0xFFFF], t[p23 >> 16]);
  }
  for (; i < count; ++i) Store1x24(dst + 3 * i, t[GetLe16(src + 2 * i)]);
}

// --- to 32 bits (blue, green, red, 0): the common form of the generic conversions ---

inline void Pal8To32(uint8_t* dst, const uint8_t* src, int count, const uint32_t* palette) {
  for (int i = 0; i < count; ++i) {
    PutLe32(dst + 4 * i, palette[src[i]] & 0xFFFFFFu);  // blue first
  }
}
inline void Rgb565To32(uint8_t* dst, const uint8_t* src, int count) {
  for (int i = 0; i < count; ++i) {
    uint8_t r, g, b;
    From565(GetLe16(src + 2 * i), r, g, b);
    dst[4 * i] = b;
    dst[4 * i + 1] = g;
    dst[4 * i + 2] = r;
    dst[4 * i + 3] = 0;
  }
}
inline void Bgr24To32(uint8_t* dst, const uint8_t* src, int count) {
  for (int i = 0; i < count; ++i) {
    dst[4 * i] = src[3 * i];
    dst[4 * i + 1] = src[3 * i + 1];
    dst[4 * i + 2] = src[3 * i + 2];
    dst[4 * i + 3] = 0;
  }
}

// --- from 32 bits (blue, green, red, unused), with a destination step of +1 or -1 ---

inline void Bgrx32To32(uint8_t* dst, const uint8_t* src, int count, int dstStep) {
  if (dstStep > 0) {
    std::memcpy(dst, src, static_cast<size_t>(count) * 4);
    return;
  }
  for (int i = 0; i < count; ++i) std::memcpy(dst - 4 * i, src + 4 * i, 4);
}
inline void Bgrx32To24(uint8_t* dst, const uint8_t* src, int count, int dstStep) {
  int i = 0;
  if (dstStep > 0)
    for (; i + 4 <= count; i += 4)
      Store4x24(dst + 3 * i, GetLe32(src + 4 * i), GetLe32(src + 4 * i + 4),
                GetLe32(src + 4 * i + 8), GetLe32(src + 4 * i + 12));
  const int s = 3 * dstStep;
  for (; i < count; ++i) Store1x24(dst + s * i, GetLe32(src + 4 * i));
}
// The same left to right, with the processor's shuffles (only where it has AVX2).
void Bgrx32To24_AVX2(uint8_t* dst, const uint8_t* src, int count);

inline uint16_t Bgrx565(uint32_t v) {  // V = 0x??RRGGBB
  return static_cast<uint16_t>(((v >> 8) & 0xF800) | ((v >> 5) & 0x07E0) | ((v >> 3) & 0x1F));
}
inline void Bgrx32To565(uint8_t* dst, const uint8_t* src, int count, int dstStep) {
  if (dstStep > 0) {  // a loop of its own, which the compiler vectorises
    for (int i = 0; i < count; ++i) {
      PutLe16(dst + 2 * i, Bgrx565(GetLe32(src + 4 * i)));
    }
    return;
  }
  for (int i = 0; i < count; ++i) PutLe16(dst - 2 * i, Bgrx565(GetLe32(src + 4 * i)));
}
inline void Bgrx32To8(uint8_t* dst, const uint8_t* src, int count, int dstStep,
                      const uint8_t* lookup) {
  for (int i = 0; i < count; ++i) {
    const uint32_t v = GetLe32(src + 4 * i);  // the top 6 bits of red, green, blue
    dst[dstStep * i] = lookup[((v >> 6) & 0x3F000) | ((v >> 4) & 0xFC0) | ((v >> 2) & 0x3F)];
  }
}

}  // namespace qc::rows
