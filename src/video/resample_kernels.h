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
void SmoothHorizontal_SSE2(uint8_t* dst, const uint8_t* src, const int32_t* ix, const uint64_t* w,
                           int count);
void SmoothHorizontal_AVX2(uint8_t* dst, const uint8_t* src, const int32_t* ix, const uint64_t* w,
                           int count);

// Dst[x] = (Top[x] * (255 - Fy) + Bottom[x] * Fy) >> 8 for each byte of Count pixels.
void SmoothVertical_SSE2(uint8_t* dst, const uint8_t* top, const uint8_t* bottom, uint32_t fy,
                         int count);
void SmoothVertical_AVX2(uint8_t* dst, const uint8_t* top, const uint8_t* bottom, uint32_t fy,
                         int count);

// Dst[r][x] = Src[r][Ix[x]] (whole 32-bit pixels) for Rows rows, 1 to NearestRowsMax, gathered
// side by side so that as many streams of source lines are read at once. Four: one stream
// leaves the memory idle between misses, and at eight the streams crowd each other out (both
// measured slower on a 1080p source). With Stream the stores are non-temporal (they bypass the
// caches) and every Dst[r] must be 4-byte aligned, as a bitmap's rows are; the caller calls
// StreamFence_SSE2 once the picture is done.
constexpr int kNearestRowsMax = 4;
void Nearest_SSE2(uint8_t* const* dst, const uint8_t* const* src, int rows, const uint16_t* ix,
                  int count, bool stream);
void Nearest_AVX2(uint8_t* const* dst, const uint8_t* const* src, int rows, const uint16_t* ix,
                  int count, bool stream);
// Dst[x] = Src[x] for Count pixels with non-temporal stores (Dst 4-byte aligned).
void StreamPixels_SSE2(uint8_t* dst, const uint8_t* src, int count);
void StreamFence_SSE2();

// Scalar forms, also the tails of the vector loops.
static inline void SmoothHorizontalScalar(uint8_t* dst, const uint8_t* src, const int32_t* ix,
                                          const uint64_t* w, int count) {
  for (int x = 0; x < count; ++x) {
    const uint8_t* p = src + static_cast<int64_t>(ix[x]) * 4;
    const uint32_t f = static_cast<uint32_t>(w[x] >> 8) & 0xFF, g = 255 - f;
    for (int c = 0; c < 4; ++c)
      dst[4 * x + c] = static_cast<uint8_t>((p[c] * g + p[4 + c] * f) >> 8);
  }
}

static inline void SmoothVerticalScalar(uint8_t* dst, const uint8_t* top, const uint8_t* bottom,
                                        uint32_t fy, int count) {
  const uint32_t gy = 255 - fy;
  for (int i = 0; i < 4 * count; ++i)
    dst[i] = static_cast<uint8_t>((top[i] * gy + bottom[i] * fy) >> 8);
}

static inline void NearestScalar(uint8_t* dst, const uint8_t* src, const uint16_t* ix, int count) {
  for (int x = 0; x < count; ++x) std::memcpy(dst + 4 * x, src + static_cast<size_t>(ix[x]) * 4, 4);
}

// Pixels to store one at a time before Dst reaches a boundary of VectorBytes, which streaming
// stores need; all of them when the boundary lies beyond the row.
static inline int HeadPixels(const uint8_t* dst, int count, int vectorBytes) {
  const auto misplaced =
      static_cast<int>(reinterpret_cast<uintptr_t>(dst) % static_cast<uintptr_t>(vectorBytes));
  const int head = (vectorBytes - misplaced) % vectorBytes / 4;
  return head < count ? head : count;
}

// (No std:: templates in these helpers: the files compiled with different instruction sets
// must not share a copy of one.)
//
// The row loop of the nearest kernels for one vector width. Vec gives kPixels (pixels a vector),
// Gather(Src, Ix) (kPixels pixels of a row), Store and StreamStore (one vector to Dst). Each
// kernel file instantiates it with a Vec of its own, in an unnamed namespace.
template <typename Vec, int Rows, bool Stream>
void NearestRows(uint8_t* const* dst, const uint8_t* const* src, const uint16_t* ix, int count) {
  // Streaming, each row starts its vector stores at its own first boundary.
  int first[Rows];
  int steps = count / Vec::kPixels;
  for (int r = 0; r < Rows; ++r) {
    assert(!Stream || reinterpret_cast<uintptr_t>(Dst[R]) % 4 == 0);
    first[r] = Stream ? HeadPixels(dst[r], count, 4 * Vec::kPixels) : 0;
    NearestScalar(dst[r], src[r], ix, first[r]);
    const int rowSteps = (count - first[r]) / Vec::kPixels;
    if (rowSteps < steps) steps = rowSteps;
  }
  for (int i = 0; i < steps; ++i)
    for (int r = 0; r < Rows; ++r) {
      const int x = first[r] + Vec::kPixels * i;
      if constexpr (Stream)
        Vec::StreamStore(dst[r] + 4 * x, Vec::Gather(src[r], ix + x));
      else
        Vec::Store(dst[r] + 4 * x, Vec::Gather(src[r], ix + x));
    }
  for (int r = 0; r < Rows; ++r) {
    const int x = first[r] + Vec::kPixels * steps;
    NearestScalar(dst[r] + 4 * x, src[r], ix + x, count - x);
  }
}

template <typename Vec>
void NearestRowsOf(uint8_t* const* dst, const uint8_t* const* src, int rows, const uint16_t* ix,
                   int count, bool stream) {
  assert(Rows >= 1 && Rows <= NearestRowsMax);
  switch (rows * 2 + (stream ? 1 : 0)) {
    case 2:
      NearestRows<Vec, 1, false>(dst, src, ix, count);
      break;
    case 3:
      NearestRows<Vec, 1, true>(dst, src, ix, count);
      break;
    case 4:
      NearestRows<Vec, 2, false>(dst, src, ix, count);
      break;
    case 5:
      NearestRows<Vec, 2, true>(dst, src, ix, count);
      break;
    case 6:
      NearestRows<Vec, 3, false>(dst, src, ix, count);
      break;
    case 7:
      NearestRows<Vec, 3, true>(dst, src, ix, count);
      break;
    case 8:
      NearestRows<Vec, 4, false>(dst, src, ix, count);
      break;
    default:
      NearestRows<Vec, 4, true>(dst, src, ix, count);
      break;
  }
}

}  // namespace qc::kernels
