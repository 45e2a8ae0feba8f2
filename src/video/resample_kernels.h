#pragma once
// Row kernels of the resampler, internal to qc_video. Each instruction set has its own file
// compiled with its own flags; StretchSmooth_C and StretchNearest_C (resample.cpp) define the
// result and these must give the same bytes. The scalar helpers are static so that every file
// keeps its own copy, compiled with that file's flags.
//
// Column tables, built once per call: Ix[x] is the source column of destination pixel x, and
// W[x] its weights as bytes (g, f, g, f, g, f, g, f) with f the 8-bit fraction and g = 255 - f.
// The smooth kernels read source pixels Ix[x] and Ix[x] + 1, so Ix[x] + 1 must be a column of
// the source row; the nearest kernels read pixel Ix[x] only, and take Ix as 16-bit columns (no
// bitmap is wider than 32767 pixels).

#include <cassert>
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

// Dst[r][x] = Src[r][Ix[x]] (whole 32-bit pixels) for Rows rows, 1 to NearestRowsMax, gathered
// side by side so that as many streams of source lines are read at once. Four: one stream
// leaves the memory idle between misses, and at eight the streams crowd each other out (both
// measured slower on a 1080p source). With Stream the stores are non-temporal (they bypass the
// caches) and every Dst[r] must be 4-byte aligned, as a bitmap's rows are; the caller calls
// StreamFence_SSE2 once the picture is done.
constexpr int NearestRowsMax = 4;
void Nearest_SSE2(uint8_t* const* Dst, const uint8_t* const* Src, int Rows, const uint16_t* Ix,
                  int Count, bool Stream);
void Nearest_AVX2(uint8_t* const* Dst, const uint8_t* const* Src, int Rows, const uint16_t* Ix,
                  int Count, bool Stream);
// Dst[x] = Src[x] for Count pixels with non-temporal stores (Dst 4-byte aligned).
void StreamPixels_SSE2(uint8_t* Dst, const uint8_t* Src, int Count);
void StreamFence_SSE2();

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

static inline void NearestScalar(uint8_t* Dst, const uint8_t* Src, const uint16_t* Ix, int Count) {
  for (int X = 0; X < Count; ++X) std::memcpy(Dst + 4 * X, Src + static_cast<size_t>(Ix[X]) * 4, 4);
}

// Pixels to store one at a time before Dst reaches a boundary of VectorBytes, which streaming
// stores need; all of them when the boundary lies beyond the row.
static inline int HeadPixels(const uint8_t* Dst, int Count, int VectorBytes) {
  const auto Misplaced = static_cast<int>(reinterpret_cast<uintptr_t>(Dst) % static_cast<uintptr_t>(VectorBytes));
  const int Head = (VectorBytes - Misplaced) % VectorBytes / 4;
  return Head < Count ? Head : Count;
}

// (No std:: templates in these helpers: the files compiled with different instruction sets
// must not share a copy of one.)
//
// The row loop of the nearest kernels for one vector width. Vec gives kPixels (pixels a vector),
// Gather(Src, Ix) (kPixels pixels of a row), Store and StreamStore (one vector to Dst). Each
// kernel file instantiates it with a Vec of its own, in an unnamed namespace.
template <typename Vec, int Rows, bool Stream>
void NearestRows(uint8_t* const* Dst, const uint8_t* const* Src, const uint16_t* Ix, int Count) {
  // Streaming, each row starts its vector stores at its own first boundary.
  int First[Rows];
  int Steps = Count / Vec::kPixels;
  for (int R = 0; R < Rows; ++R) {
    assert(!Stream || reinterpret_cast<uintptr_t>(Dst[R]) % 4 == 0);
    First[R] = Stream ? HeadPixels(Dst[R], Count, 4 * Vec::kPixels) : 0;
    NearestScalar(Dst[R], Src[R], Ix, First[R]);
    const int RowSteps = (Count - First[R]) / Vec::kPixels;
    if (RowSteps < Steps) Steps = RowSteps;
  }
  for (int I = 0; I < Steps; ++I)
    for (int R = 0; R < Rows; ++R) {
      const int X = First[R] + Vec::kPixels * I;
      if constexpr (Stream)
        Vec::StreamStore(Dst[R] + 4 * X, Vec::Gather(Src[R], Ix + X));
      else
        Vec::Store(Dst[R] + 4 * X, Vec::Gather(Src[R], Ix + X));
    }
  for (int R = 0; R < Rows; ++R) {
    const int X = First[R] + Vec::kPixels * Steps;
    NearestScalar(Dst[R] + 4 * X, Src[R], Ix + X, Count - X);
  }
}

template <typename Vec>
void NearestRowsOf(uint8_t* const* Dst, const uint8_t* const* Src, int Rows, const uint16_t* Ix,
                   int Count, bool Stream) {
  assert(Rows >= 1 && Rows <= NearestRowsMax);
  switch (Rows * 2 + (Stream ? 1 : 0)) {
    case 2: NearestRows<Vec, 1, false>(Dst, Src, Ix, Count); break;
    case 3: NearestRows<Vec, 1, true>(Dst, Src, Ix, Count); break;
    case 4: NearestRows<Vec, 2, false>(Dst, Src, Ix, Count); break;
    case 5: NearestRows<Vec, 2, true>(Dst, Src, Ix, Count); break;
    case 6: NearestRows<Vec, 3, false>(Dst, Src, Ix, Count); break;
    case 7: NearestRows<Vec, 3, true>(Dst, Src, Ix, Count); break;
    case 8: NearestRows<Vec, 4, false>(Dst, Src, Ix, Count); break;
    default: NearestRows<Vec, 4, true>(Dst, Src, Ix, Count); break;
  }
}

}  // namespace qc::kernels
