#pragma once
// Row converters between the frame depths, used by TBitmap (format change, loading) and by
// DrawPixels32. Internal to qc_video. Each writes Count pixels; a negative DstStep (in pixels)
// writes leftwards from Dst, which is how a block copy mirrors.

#include <cstdint>
#include <cstring>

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

// --- to 24 bits (what the encoder needs for every 8- and 16-bit frame) ---

inline void Pal8To24(uint8_t* Dst, const uint8_t* Src, int Count, const uint32_t* Palette) {
  for (int I = 0; I < Count; ++I) {
    const uint32_t C = Palette[Src[I]];
    Dst[3 * I] = static_cast<uint8_t>(C);
    Dst[3 * I + 1] = static_cast<uint8_t>(C >> 8);
    Dst[3 * I + 2] = static_cast<uint8_t>(C >> 16);
  }
}

inline void Rgb565To24(uint8_t* Dst, const uint8_t* Src, int Count) {
  for (int I = 0; I < Count; ++I) {
    const unsigned V = Load16(Src + 2 * I);
    const unsigned R5 = V >> 11, G6 = (V >> 5) & 63, B5 = V & 31;
    Dst[3 * I] = static_cast<uint8_t>(B5 << 3 | B5 >> 2);
    Dst[3 * I + 1] = static_cast<uint8_t>(G6 << 2 | G6 >> 4);
    Dst[3 * I + 2] = static_cast<uint8_t>(R5 << 3 | R5 >> 2);
  }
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
  const int S = 3 * DstStep;
  for (int I = 0; I < Count; ++I) {
    Dst[S * I] = Src[4 * I];
    Dst[S * I + 1] = Src[4 * I + 1];
    Dst[S * I + 2] = Src[4 * I + 2];
  }
}
inline void Bgrx32To565(uint8_t* Dst, const uint8_t* Src, int Count, int DstStep) {
  const int S = 2 * DstStep;
  for (int I = 0; I < Count; ++I)
    Store16(Dst + S * I, To565(Src[4 * I + 2], Src[4 * I + 1], Src[4 * I]));
}
inline void Bgrx32To8(uint8_t* Dst, const uint8_t* Src, int Count, int DstStep,
                      const uint8_t* Lookup) {
  for (int I = 0; I < Count; ++I) {
    const uint8_t* P = Src + 4 * I;
    Dst[DstStep * I] = Lookup[(static_cast<unsigned>(P[2] >> 2) << 12) |
                              (static_cast<unsigned>(P[1] >> 2) << 6) | (P[0] >> 2)];
  }
}

}  // namespace qc::rows
