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
inline uint64_t Pair(const uint8_t* Src, int32_t Ix) {
  uint64_t V;
  std::memcpy(&V, Src + static_cast<int64_t>(Ix) * 4, 8);
  return V;
}

// Eight pixels: (A * g + B * f) >> 8 per byte, A and B the source pixels Ix and Ix + 1.
inline __m256i Blend8(const uint8_t* Src, const int32_t* Ix, const uint64_t* W) {
  // Each quadword holds a pixel and its right neighbour. Plain loads: the gather instructions
  // are slower than eight loads on several processors.
  __m256i Q0 = _mm256_set_epi64x(static_cast<long long>(Pair(Src, Ix[3])),
                                 static_cast<long long>(Pair(Src, Ix[2])),
                                 static_cast<long long>(Pair(Src, Ix[1])),
                                 static_cast<long long>(Pair(Src, Ix[0])));
  __m256i Q1 = _mm256_set_epi64x(static_cast<long long>(Pair(Src, Ix[7])),
                                 static_cast<long long>(Pair(Src, Ix[6])),
                                 static_cast<long long>(Pair(Src, Ix[5])),
                                 static_cast<long long>(Pair(Src, Ix[4])));
  // (a0 a1 a2 a3 b0 b1 b2 b3) -> (a0 b0 a1 b1 a2 b2 a3 b3) in every quadword.
  const __m256i Pairs = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15, 0,
                                         4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
  Q0 = _mm256_shuffle_epi8(_mm256_xor_si256(Q0, SignBias()), Pairs);
  Q1 = _mm256_shuffle_epi8(_mm256_xor_si256(Q1, SignBias()), Pairs);
  const __m256i Bias = _mm256_set1_epi16(128 * 255);
  __m256i M0 = _mm256_maddubs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(W)), Q0);
  __m256i M1 =
      _mm256_maddubs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(W + 4)), Q1);
  M0 = _mm256_srli_epi16(_mm256_add_epi16(M0, Bias), 8);
  M1 = _mm256_srli_epi16(_mm256_add_epi16(M1, Bias), 8);
  // Packing works per 128-bit lane: pixels come out 0 1 4 5 2 3 6 7; put them in order.
  return _mm256_permute4x64_epi64(_mm256_packus_epi16(M0, M1), 0xD8);
}

}  // namespace

void SmoothHorizontal_AVX2(uint8_t* Dst, const uint8_t* Src, const int32_t* Ix,
                           const uint64_t* W, int Count) {
  int X = 0;
  for (; X + 8 <= Count; X += 8)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dst + 4 * X), Blend8(Src, Ix + X, W + X));
  SmoothHorizontalScalar(Dst + 4 * X, Src, Ix + X, W + X, Count - X);
}

void SmoothVertical_AVX2(uint8_t* Dst, const uint8_t* Top, const uint8_t* Bottom, uint32_t Fy,
                         int Count) {
  const __m256i Weights = _mm256_set1_epi16(static_cast<short>((255 - Fy) | Fy << 8));
  const __m256i Bias = _mm256_set1_epi16(128 * 255);
  int X = 0;
  for (; X + 8 <= Count; X += 8) {
    const __m256i T = _mm256_xor_si256(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Top + 4 * X)), SignBias());
    const __m256i B = _mm256_xor_si256(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Bottom + 4 * X)), SignBias());
    const __m256i Lo = _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_maddubs_epi16(Weights, _mm256_unpacklo_epi8(T, B)), Bias), 8);
    const __m256i Hi = _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_maddubs_epi16(Weights, _mm256_unpackhi_epi8(T, B)), Bias), 8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dst + 4 * X), _mm256_packus_epi16(Lo, Hi));
  }
  SmoothVerticalScalar(Dst + 4 * X, Top + 4 * X, Bottom + 4 * X, Fy, Count - X);
}

namespace {

inline uint32_t PixelAt(const uint8_t* Src, uint64_t Ix) {
  uint32_t V;
  std::memcpy(&V, Src + (Ix & 0xFFFF) * 4, 4);
  return V;
}

struct TVec8 {
  static constexpr int kPixels = 8;
  // Plain loads rather than a gather, which is slower on several processors; the sixteen-bit
  // columns come four to a load, so that the loads are mostly pixel loads.
  static __m256i Gather(const uint8_t* Src, const uint16_t* Ix) {
    uint64_t A, B;
    std::memcpy(&A, Ix, 8);
    std::memcpy(&B, Ix + 4, 8);
    const __m128i Lo = _mm_setr_epi32(
        static_cast<int>(PixelAt(Src, A)), static_cast<int>(PixelAt(Src, A >> 16)),
        static_cast<int>(PixelAt(Src, A >> 32)), static_cast<int>(PixelAt(Src, A >> 48)));
    const __m128i Hi = _mm_setr_epi32(
        static_cast<int>(PixelAt(Src, B)), static_cast<int>(PixelAt(Src, B >> 16)),
        static_cast<int>(PixelAt(Src, B >> 32)), static_cast<int>(PixelAt(Src, B >> 48)));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(Lo), Hi, 1);
  }
  static void Store(uint8_t* Dst, __m256i V) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Dst), V);
  }
  static void StreamStore(uint8_t* Dst, __m256i V) {
    _mm256_stream_si256(reinterpret_cast<__m256i*>(Dst), V);
  }
};

}  // namespace

void Nearest_AVX2(uint8_t* const* Dst, const uint8_t* const* Src, int Rows, const uint16_t* Ix,
                  int Count, bool Stream) {
  NearestRowsOf<TVec8>(Dst, Src, Rows, Ix, Count, Stream);
}

}  // namespace qc::kernels
