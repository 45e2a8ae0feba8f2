#pragma once
// Row converters between the frame depths, used by TBitmap (format change, loading) and by
// DrawPixels32. Internal to qc_video. Each writes Count pixels; a negative DstStep (in pixels)
// writes leftwards from Dst, which is how a block copy mirrors.

#include <bit>
#include <cstdint>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "pixel words are read little-endian");

namespace qc::rows {

// 5-6-5 from 8-bit channels: truncation.
inline uint16_t To565(uint8_t R, uint8_t G, uint8_t B) {
  return static_cast<uint16_t>((R >> 3) << 11 | (G >> 2) << 5 | (B >> 3));
}
// 8-bit channels from 5-6-5: bit replication, so 0 stays 0 and full scale becomes 255.
inline void From565(uint16_t V, uint8_t& R, uint8_t& G, uint8_t& B) {
  const unsigned R5 = V >> 11, G6 = (V >> 5) & 63, B5 = V & 31;
  R = static_cast<uint8_t>(R5 << 3 | R5 >> 2);
  G = static_cast<uint8_t>(G6 << 2 | G6 >> 4);
  B = static_cast<uint8_t>(B5 << 3 | B5 >> 2);
}

inline uint16_t Load16(const uint8_t* P) { return static_cast<uint16_t>(P[0] | P[1] << 8); }
inline void Store16(uint8_t* P, uint16_t V) {
  P[0] = static_cast<uint8_t>(V);
  P[1] = static_cast<uint8_t>(V >> 8);
}

inline uint32_t Load32(const uint8_t* P) {
  uint32_t V;
  std::memcpy(&V, P, 4);
  return V;
}
inline void Store32(uint8_t* P, uint32_t V) { std::memcpy(P, &V, 4); }

// Four pixels 0x??RRGGBB as twelve bytes B, G, R, B, G, R, ... in three 32-bit stores.
inline void Store4x24(uint8_t* Dst, uint32_t A, uint32_t B, uint32_t C, uint32_t D) {
  Store32(Dst, (A & 0xFFFFFF) | B << 24);
  Store32(Dst + 4, ((B >> 8) & 0xFFFF) | C << 16);
  Store32(Dst + 8, ((C >> 16) & 0xFF) | D << 8);
}
inline void Store1x24(uint8_t* Dst, uint32_t A) {
  Dst[0] = static_cast<uint8_t>(A);
  Dst[1] = static_cast<uint8_t>(A >> 8);
  Dst[2] = static_cast<uint8_t>(A >> 16);
}

// 0x00RRGGBB from 5-6-5, by bit replication.
inline uint32_t Expand565(uint32_t V) {
  const uint32_t R5 = V >> 11, G6 = (V >> 5) & 63, B5 = V & 31;
  return (R5 << 3 | R5 >> 2) << 16 | (G6 << 2 | G6 >> 4) << 8 | (B5 << 3 | B5 >> 2);
}

// --- to 24 bits (what the encoder needs for every 8- and 16-bit frame) ---

inline void Pal8To24(uint8_t* Dst, const uint8_t* Src, int Count, const uint32_t* Palette) {
  int I = 0;
  for (; I + 4 <= Count; I += 4)
    Store4x24(Dst + 3 * I, Palette[Src[I]], Palette[Src[I + 1]], Palette[Src[I + 2]],
              Palette[Src[I + 3]]);
  for (; I < Count; ++I) Store1x24(Dst + 3 * I, Palette[Src[I]]);
}

// Expand565 of every 16-bit value (256 KiB, built once): a lookup beats the arithmetic.
const uint32_t* Expand565Table();

inline void Rgb565To24(uint8_t* Dst, const uint8_t* Src, int Count) {
  const uint32_t* T = Expand565Table();
  int I = 0;
  for (; I + 4 <= Count; I += 4) {
    const uint32_t P01 = Load32(Src + 2 * I), P23 = Load32(Src + 2 * I + 4);
    Store4x24(Dst + 3 * I, T[P01 & 0xFFFF], T[P01 >> 16], T[P23 & 0xFFFF], T[P23 >> 16]);
  }
  for (; I < Count; ++I) Store1x24(Dst + 3 * I, T[Load16(Src + 2 * I)]);
}

// --- to 32 bits (blue, green, red, 0): the common form of the generic conversions ---

inline void Pal8To32(uint8_t* Dst, const uint8_t* Src, int Count, const uint32_t* Palette) {
  for (int I = 0; I < Count; ++I) {
    const uint32_t C = Palette[Src[I]] & 0xFFFFFFu;
    std::memcpy(Dst + 4 * I, &C, 4);  // little-endian: blue first
  }
}
inline void Rgb565To32(uint8_t* Dst, const uint8_t* Src, int Count) {
  for (int I = 0; I < Count; ++I) {
    uint8_t R, G, B;
    From565(Load16(Src + 2 * I), R, G, B);
    Dst[4 * I] = B;
    Dst[4 * I + 1] = G;
    Dst[4 * I + 2] = R;
    Dst[4 * I + 3] = 0;
  }
}
inline void Bgr24To32(uint8_t* Dst, const uint8_t* Src, int Count) {
  for (int I = 0; I < Count; ++I) {
    Dst[4 * I] = Src[3 * I];
    Dst[4 * I + 1] = Src[3 * I + 1];
    Dst[4 * I + 2] = Src[3 * I + 2];
    Dst[4 * I + 3] = 0;
  }
}

// --- from 32 bits (blue, green, red, unused), with a destination step of +1 or -1 ---

inline void Bgrx32To32(uint8_t* Dst, const uint8_t* Src, int Count, int DstStep) {
  if (DstStep > 0) {
    std::memcpy(Dst, Src, static_cast<size_t>(Count) * 4);
    return;
  }
  for (int I = 0; I < Count; ++I) std::memcpy(Dst - 4 * I, Src + 4 * I, 4);
}
inline void Bgrx32To24(uint8_t* Dst, const uint8_t* Src, int Count, int DstStep) {
  int I = 0;
  if (DstStep > 0)
    for (; I + 4 <= Count; I += 4)
      Store4x24(Dst + 3 * I, Load32(Src + 4 * I), Load32(Src + 4 * I + 4),
                Load32(Src + 4 * I + 8), Load32(Src + 4 * I + 12));
  const int S = 3 * DstStep;
  for (; I < Count; ++I) Store1x24(Dst + S * I, Load32(Src + 4 * I));
}
// The same left to right, with the processor's shuffles (only where it has AVX2).
void Bgrx32To24_AVX2(uint8_t* Dst, const uint8_t* Src, int Count);

inline uint16_t Bgrx565(uint32_t V) {  // V = 0x??RRGGBB
  return static_cast<uint16_t>(((V >> 8) & 0xF800) | ((V >> 5) & 0x07E0) | ((V >> 3) & 0x1F));
}
inline void Bgrx32To565(uint8_t* Dst, const uint8_t* Src, int Count, int DstStep) {
  if (DstStep > 0) {  // a loop of its own, which the compiler vectorises
    for (int I = 0; I < Count; ++I) {
      const uint16_t V = Bgrx565(Load32(Src + 4 * I));
      std::memcpy(Dst + 2 * I, &V, 2);
    }
    return;
  }
  for (int I = 0; I < Count; ++I) Store16(Dst - 2 * I, Bgrx565(Load32(Src + 4 * I)));
}
inline void Bgrx32To8(uint8_t* Dst, const uint8_t* Src, int Count, int DstStep,
                      const uint8_t* Lookup) {
  for (int I = 0; I < Count; ++I) {
    const uint32_t V = Load32(Src + 4 * I);  // the top 6 bits of red, green, blue
    Dst[DstStep * I] = Lookup[((V >> 6) & 0x3F000) | ((V >> 4) & 0xFC0) | ((V >> 2) & 0x3F)];
  }
}

}  // namespace qc::rows
