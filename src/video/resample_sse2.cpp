// SSE2 row kernels of the resampler (compiled with -msse2). Same bytes as the plain forms: the
// products are at most 255 * 255 and fit the 16-bit lanes, and every shift is logical.

#include <emmintrin.h>

#include "video/resample_kernels.h"

namespace qc::kernels {
namespace {

// Two pixels' pairs (A, B) widened to words and blended: (A * g + B * f) >> 8 per byte.
inline __m128i BlendPair(const uint8_t* Src, const int32_t* Ix, const uint64_t* W) {
  const __m128i Zero = _mm_setzero_si128();
  const __m128i P0 = _mm_unpacklo_epi8(
      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(Src + static_cast<int64_t>(Ix[0]) * 4)),
      Zero);
  const __m128i P1 = _mm_unpacklo_epi8(
      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(Src + static_cast<int64_t>(Ix[1]) * 4)),
      Zero);
  const __m128i A = _mm_unpacklo_epi64(P0, P1);
  const __m128i B = _mm_unpackhi_epi64(P0, P1);
  // Weight words are g | f << 8.
  const __m128i Wt = _mm_loadu_si128(reinterpret_cast<const __m128i*>(W));
  const __m128i F = _mm_srli_epi16(Wt, 8);
  const __m128i G = _mm_and_si128(Wt, _mm_set1_epi16(0xFF));
  return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(A, G), _mm_mullo_epi16(B, F)), 8);
}

}  // namespace

void SmoothHorizontal_SSE2(uint8_t* Dst, const uint8_t* Src, const int32_t* Ix,
                           const uint64_t* W, int Count) {
  int X = 0;
  for (; X + 4 <= Count; X += 4) {
    const __m128i T01 = BlendPair(Src, Ix + X, W + X);
    const __m128i T23 = BlendPair(Src, Ix + X + 2, W + X + 2);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Dst + 4 * X), _mm_packus_epi16(T01, T23));
  }
  SmoothHorizontalScalar(Dst + 4 * X, Src, Ix + X, W + X, Count - X);
}

void SmoothVertical_SSE2(uint8_t* Dst, const uint8_t* Top, const uint8_t* Bottom, uint32_t Fy,
                         int Count) {
  const __m128i Zero = _mm_setzero_si128();
  const __m128i F = _mm_set1_epi16(static_cast<short>(Fy));
  const __m128i G = _mm_set1_epi16(static_cast<short>(255 - Fy));
  int X = 0;
  for (; X + 4 <= Count; X += 4) {
    const __m128i T = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Top + 4 * X));
    const __m128i B = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Bottom + 4 * X));
    const __m128i Lo = _mm_srli_epi16(
        _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(T, Zero), G),
                      _mm_mullo_epi16(_mm_unpacklo_epi8(B, Zero), F)),
        8);
    const __m128i Hi = _mm_srli_epi16(
        _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(T, Zero), G),
                      _mm_mullo_epi16(_mm_unpackhi_epi8(B, Zero), F)),
        8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Dst + 4 * X), _mm_packus_epi16(Lo, Hi));
  }
  SmoothVerticalScalar(Dst + 4 * X, Top + 4 * X, Bottom + 4 * X, Fy, Count - X);
}

namespace {

struct TVec4 {
  static constexpr int kPixels = 4;
  // No gather before AVX2: four loads.
  static __m128i Gather(const uint8_t* Src, const uint16_t* Ix) {
    const int32_t* S = reinterpret_cast<const int32_t*>(Src);
    int32_t V[4];
    for (int I = 0; I < 4; ++I) std::memcpy(&V[I], S + Ix[I], 4);
    return _mm_set_epi32(V[3], V[2], V[1], V[0]);
  }
  static void Store(uint8_t* Dst, __m128i V) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Dst), V);
  }
  static void StreamStore(uint8_t* Dst, __m128i V) {
    _mm_stream_si128(reinterpret_cast<__m128i*>(Dst), V);
  }
};

}  // namespace

void Nearest_SSE2(uint8_t* const* Dst, const uint8_t* const* Src, int Rows, const uint16_t* Ix,
                  int Count, bool Stream) {
  NearestRowsOf<TVec4>(Dst, Src, Rows, Ix, Count, Stream);
}

void StreamPixels_SSE2(uint8_t* Dst, const uint8_t* Src, int Count) {
  assert(reinterpret_cast<uintptr_t>(Dst) % 4 == 0);
  int X = HeadPixels(Dst, Count, 16);
  std::memcpy(Dst, Src, static_cast<size_t>(X) * 4);
  for (; X + 4 <= Count; X += 4)
    _mm_stream_si128(reinterpret_cast<__m128i*>(Dst + 4 * X),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(Src + 4 * X)));
  std::memcpy(Dst + 4 * X, Src + 4 * X, static_cast<size_t>(Count - X) * 4);
}

void StreamFence_SSE2() { _mm_sfence(); }

}  // namespace qc::kernels
