// SSE2 row kernels of the resampler (compiled with -msse2). Same bytes as the plain forms: the
// products are at most 255 * 255 and fit the 16-bit lanes, and every shift is logical.

#include <emmintrin.h>

#include "video/resample_kernels.h"

namespace qc::kernels {
namespace {

// Two pixels' pairs (A, B) widened to words and blended: (A * g + B * f) >> 8 per byte.
inline __m128i BlendPair(const uint8_t* src, const int32_t* ix, const uint64_t* w) {
  const __m128i zero = _mm_setzero_si128();
  // Loads eight bytes at column Ix[0], which is pixel A and its right neighbour B, and widens each
  // byte to a 16-bit word, so p0 holds A's four channel words followed by B's.
  const __m128i p0 = _mm_unpacklo_epi8(
      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + static_cast<int64_t>(ix[0]) * 4)),
      zero);
  const __m128i p1 = _mm_unpacklo_epi8(
      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + static_cast<int64_t>(ix[1]) * 4)),
      zero);
  // a collects the left pixels of both destinations and b the right ones, so lane for lane a and b
  // hold the two samples that one weight pair blends.
  const __m128i a = _mm_unpacklo_epi64(p0, p1);
  const __m128i b = _mm_unpackhi_epi64(p0, p1);
  // Weight words are g | f << 8.
  const __m128i wt = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w));
  // Each 64-bit W entry repeats the (g, f) byte pair four times, so loading two entries gives one
  // g word and one f word per channel, matching the layout of a and b.
  const __m128i f = _mm_srli_epi16(wt, 8);
  const __m128i g = _mm_and_si128(wt, _mm_set1_epi16(0xFF));
  // The largest sum is 255 * 255 = 65025, so the 16-bit add cannot wrap. For example, A = B = 255
  // with any f gives 65025 >> 8 = 254, and the vertical pass then makes it 253.
  return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(a, g), _mm_mullo_epi16(b, f)), 8);
}

}  // namespace

void SmoothHorizontal_SSE2(uint8_t* dst, const uint8_t* src, const int32_t* ix, const uint64_t* w,
                           int count) {
  int x = 0;
  // Handles four pixels per step as two BlendPair calls; the remaining 0 to 3 pixels go to the
  // scalar form, which gives the same bytes.
  for (; x + 4 <= count; x += 4) {
    const __m128i t01 = BlendPair(src, ix + x, w + x);
    const __m128i t23 = BlendPair(src, ix + x + 2, w + x + 2);
    // packus saturates, but every word is at most 254 after the shift, so packing never changes a
    // value.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * x), _mm_packus_epi16(t01, t23));
  }
  SmoothHorizontalScalar(dst + 4 * x, src, ix + x, w + x, count - x);
}

void SmoothVertical_SSE2(uint8_t* dst, const uint8_t* top, const uint8_t* bottom, uint32_t fy,
                         int count) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i f = _mm_set1_epi16(static_cast<short>(fy));
  const __m128i g = _mm_set1_epi16(static_cast<short>(255 - fy));
  int x = 0;
  for (; x + 4 <= count; x += 4) {
    const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + 4 * x));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + 4 * x));
    // unpacklo widens the first two of the four pixels and unpackhi the last two; each half is
    // blended with the same g and f words.
    const __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(t, zero), g),
                                                    _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), f)),
                                      8);
    const __m128i hi = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(t, zero), g),
                                                    _mm_mullo_epi16(_mm_unpackhi_epi8(b, zero), f)),
                                      8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * x), _mm_packus_epi16(lo, hi));
  }
  SmoothVerticalScalar(dst + 4 * x, top + 4 * x, bottom + 4 * x, fy, count - x);
}

namespace {

// The four-pixel vector for NearestRowsOf; NearestRows calls Gather and Store or StreamStore once
// per row and step.
struct TVec4 {
  static constexpr int kPixels = 4;
  // No gather before AVX2: four loads.
  static __m128i Gather(const uint8_t* src, const uint16_t* ix) {
    const int32_t* s = reinterpret_cast<const int32_t*>(src);
    int32_t v[4];
    // s + ix[i] indexes whole pixels, and memcpy reads each one without assuming the source is
    // 4-byte aligned.
    for (int i = 0; i < 4; ++i) std::memcpy(&v[i], s + ix[i], 4);
    // _mm_set_epi32 takes the highest lane first, so v[0] lands in the lowest four bytes and the
    // pixels stay in memory order.
    return _mm_set_epi32(v[3], v[2], v[1], v[0]);
  }
  static void Store(uint8_t* dst, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), v);
  }
  static void StreamStore(uint8_t* dst, __m128i v) {
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst), v);
  }
};

}  // namespace

void Nearest_SSE2(uint8_t* const* dst, const uint8_t* const* src, int rows, const uint16_t* ix,
                  int count, bool stream) {
  NearestRowsOf<TVec4>(dst, src, rows, ix, count, stream);
}

void StreamPixels_SSE2(uint8_t* dst, const uint8_t* src, int count) {
  assert(reinterpret_cast<uintptr_t>(Dst) % 4 == 0);
  // Stores pixels one at a time until dst reaches a 16-byte boundary. For example, dst ending in
  // 0x8 gives (16 - 8) % 16 / 4 = 2 head pixels. Only dst must be aligned, because the source uses
  // unaligned loads.
  int x = HeadPixels(dst, count, 16);
  std::memcpy(dst, src, static_cast<size_t>(x) * 4);
  for (; x + 4 <= count; x += 4)
    _mm_stream_si128(reinterpret_cast<__m128i*>(dst + 4 * x),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * x)));
  // Copies the tail of 0 to 3 pixels left after the streamed blocks.
  std::memcpy(dst + 4 * x, src + 4 * x, static_cast<size_t>(count - x) * 4);
}

// Orders the non-temporal stores before any later store; it is called once the whole picture is
// written.
void StreamFence_SSE2() { _mm_sfence(); }

}  // namespace qc::kernels
