// AVX2 row kernels of the resampler (compiled with -mavx2). Same bytes as the plain forms.
//
// The horizontal and vertical blends use the unsigned-by-signed byte multiply-add: with the
// pixel bytes moved to the signed range (x - 128) and weights g + f = 255,
// g * (A - 128) + f * (B - 128) lies in [-32640, 32385], so nothing saturates, and adding
// 128 * 255 back in 16-bit wrapping arithmetic gives g * A + f * B exactly.

#include <immintrin.h>

#include "video/resample_kernels.h"

namespace qc::kernels {
namespace {

inline __m256i SignBias() { return _mm256_set1_epi8(static_cast<char>(0x80)); }

// Eight pixels: (A * g + B * f) >> 8 per byte, A and B the source pixels Ix and Ix + 1.
inline uint64_t Pair(const uint8_t* src, int32_t ix) {
  uint64_t v;
  std::memcpy(&v, src + static_cast<int64_t>(ix) * 4, 8);
  return v;
}

// Eight pixels: (A * g + B * f) >> 8 per byte, A and B the source pixels Ix and Ix + 1.
inline __m256i Blend8(const uint8_t* src, const int32_t* ix, const uint64_t* w) {
  // Each quadword holds a pixel and its right neighbour. Plain loads: the gather instructions
  // are slower than eight loads on several processors.
  __m256i q0 = _mm256_set_epi64x(
      static_cast<long long>(Pair(src, ix[3])), static_cast<long long>(Pair(src, ix[2])),
      static_cast<long long>(Pair(src, ix[1])), static_cast<long long>(Pair(src, ix[0])));
  __m256i q1 = _mm256_set_epi64x(
      static_cast<long long>(Pair(src, ix[7])), static_cast<long long>(Pair(src, ix[6])),
      static_cast<long long>(Pair(src, ix[5])), static_cast<long long>(Pair(src, ix[4])));
  // (a0 a1 a2 a3 b0 b1 b2 b3) -> (a0 b0 a1 b1 a2 b2 a3 b3) in every quadword.
  const __m256i pairs = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15, 0, 4,
                                         1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
  q0 = _mm256_shuffle_epi8(_mm256_xor_si256(q0, SignBias()), pairs);
  q1 = _mm256_shuffle_epi8(_mm256_xor_si256(q1, SignBias()), pairs);
  const __m256i bias = _mm256_set1_epi16(128 * 255);
  __m256i m0 = _mm256_maddubs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(w)), q0);
  __m256i m1 =
      _mm256_maddubs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 4)), q1);
  m0 = _mm256_srli_epi16(_mm256_add_epi16(m0, bias), 8);
  m1 = _mm256_srli_epi16(_mm256_add_epi16(m1, bias), 8);
  // Packing works per 128-bit lane: pixels come out 0 1 4 5 2 3 6 7; put them in order.
  return _mm256_permute4x64_epi64(_mm256_packus_epi16(m0, m1), 0xD8);
}

}  // namespace

void SmoothHorizontal_AVX2(uint8_t* dst, const uint8_t* src, const int32_t* ix, const uint64_t* w,
                           int count) {
  int x = 0;
  for (; x + 8 <= count; x += 8)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * x), Blend8(src, ix + x, w + x));
  SmoothHorizontalScalar(dst + 4 * x, src, ix + x, w + x, count - x);
}

void SmoothVertical_AVX2(uint8_t* dst, const uint8_t* top, const uint8_t* bottom, uint32_t fy,
                         int count) {
  const __m256i weights = _mm256_set1_epi16(static_cast<short>((255 - fy) | fy << 8));
  const __m256i bias = _mm256_set1_epi16(128 * 255);
  int x = 0;
  for (; x + 8 <= count; x += 8) {
    const __m256i t = _mm256_xor_si256(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + 4 * x)), SignBias());
    const __m256i b = _mm256_xor_si256(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom + 4 * x)), SignBias());
    const __m256i lo = _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_maddubs_epi16(weights, _mm256_unpacklo_epi8(t, b)), bias), 8);
    const __m256i hi = _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_maddubs_epi16(weights, _mm256_unpackhi_epi8(t, b)), bias), 8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * x), _mm256_packus_epi16(lo, hi));
  }
  SmoothVerticalScalar(dst + 4 * x, top + 4 * x, bottom + 4 * x, fy, count - x);
}

namespace {

inline uint32_t PixelAt(const uint8_t* src, uint64_t ix) {
  uint32_t v;
  std::memcpy(&v, src + (ix & 0xFFFF) * 4, 4);
  return v;
}

struct TVec8 {
  static constexpr int kPixels = 8;
  // Plain loads rather than a gather, which is slower on several processors; the sixteen-bit
  // columns come four to a load, so that the loads are mostly pixel loads.
  static __m256i Gather(const uint8_t* src, const uint16_t* ix) {
    uint64_t a, b;
    std::memcpy(&a, ix, 8);
    std::memcpy(&b, ix + 4, 8);
    const __m128i lo = _mm_setr_epi32(
        static_cast<int>(PixelAt(src, a)), static_cast<int>(PixelAt(src, a >> 16)),
        static_cast<int>(PixelAt(src, a >> 32)), static_cast<int>(PixelAt(src, a >> 48)));
    const __m128i hi = _mm_setr_epi32(
        static_cast<int>(PixelAt(src, b)), static_cast<int>(PixelAt(src, b >> 16)),
        static_cast<int>(PixelAt(src, b >> 32)), static_cast<int>(PixelAt(src, b >> 48)));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
  }
  static void Store(uint8_t* dst, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), v);
  }
  static void StreamStore(uint8_t* dst, __m256i v) {
    _mm256_stream_si256(reinterpret_cast<__m256i*>(dst), v);
  }
};

}  // namespace

void Nearest_AVX2(uint8_t* const* dst, const uint8_t* const* src, int rows, const uint16_t* ix,
                  int count, bool stream) {
  NearestRowsOf<TVec8>(dst, src, rows, ix, count, stream);
}

}  // namespace qc::kernels
