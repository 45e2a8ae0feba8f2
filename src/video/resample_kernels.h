#pragma once
// Row kernels of the resampler, internal to qc_video. Each instruction set has its own file
// compiled with its own flags; StretchSmooth_C and StretchNearest_C (resample.cpp) define the
// result and these must give the same bytes. The scalar helpers are static so that every file keeps its own copy, compiled
// with that file's flags.
//
// Column tables, built once per call: Ix[x] is the source column of destination pixel x, and
// W[x] its weights as bytes (g, f, g, f, g, f, g, f) with f the 8-bit fraction and g = 255 - f.
// The smooth kernels read source pixels Ix[x] and Ix[x] + 1, so Ix[x] + 1 must be a column of
// the source row; the nearest kernels read pixel Ix[x] only.

#include <cstdint>
#include <cstring>

namespace qc::kernels {

// Dst[x] = (Src[Ix[x]] * g + Src[Ix[x] + 1] * f) >> 8 for each of the four bytes.
void SmoothHorizontal_SSE2(uint8_t* Dst, const uint8_t* Src, const int32_t* Ix,
                           const uint64_t* W, int Count);
void SmoothHorizontal_AVX2(uint8_t* Dst, const uint8_t* Src, const int32_t* Ix,
                           const uint64_t* W, int Count);

// Dst[x] = (Top[x] * (255 - Fy) + Bottom[x] * Fy) >> 8 for each byte of Count pixels.
void SmoothVertical_SSE2(uint8_t* Dst, const uint8_t* Top, const uint8_t* Bottom, uint32_t Fy,
                         int Count);
void SmoothVertical_AVX2(uint8_t* Dst, const uint8_t* Top, const uint8_t* Bottom, uint32_t Fy,
                         int Count);

// Dst[x] = Src[Ix[x]] (whole 32-bit pixels).
void Nearest_SSE2(uint8_t* Dst, const uint8_t* Src, const int32_t* Ix, int Count);
void Nearest_AVX2(uint8_t* Dst, const uint8_t* Src, const int32_t* Ix, int Count);

// Scalar forms, also the tails of the vector loops.
static inline void SmoothHorizontalScalar(uint8_t* Dst, const uint8_t* Src, const int32_t* Ix,
                                          const uint64_t* W, int Count) {
  for (int X = 0; X < Count; ++X) {
    const uint8_t* P = Src + static_cast<int64_t>(Ix[X]) * 4;
    const uint32_t F = static_cast<uint32_t>(W[X] >> 8) & 0xFF, G = 255 - F;
    for (int C = 0; C < 4; ++C)
      Dst[4 * X + C] = static_cast<uint8_t>((P[C] * G + P[4 + C] * F) >> 8);
  }
}

static inline void SmoothVerticalScalar(uint8_t* Dst, const uint8_t* Top, const uint8_t* Bottom,
                                        uint32_t Fy, int Count) {
  const uint32_t Gy = 255 - Fy;
  for (int I = 0; I < 4 * Count; ++I)
    Dst[I] = static_cast<uint8_t>((Top[I] * Gy + Bottom[I] * Fy) >> 8);
}

static inline void NearestScalar(uint8_t* Dst, const uint8_t* Src, const int32_t* Ix, int Count) {
  for (int X = 0; X < Count; ++X) std::memcpy(Dst + 4 * X, Src + static_cast<int64_t>(Ix[X]) * 4, 4);
}

}  // namespace qc::kernels
