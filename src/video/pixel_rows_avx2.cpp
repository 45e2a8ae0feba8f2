// Row converters with the processor's byte shuffles; compiled with -mavx2, called only where
// the processor has it (the 128-bit shuffles keep up with memory already).

#include <immintrin.h>

#include "video/pixel_rows.h"

namespace qc::rows {

void Bgrx32To24_AVX2(uint8_t* dst, const uint8_t* src, int count) {
  // Each group of four pixels: blue, green, red of each packed into the low twelve bytes.
  const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  int i = 0;
  for (; i + 16 <= count; i += 16) {
    const auto* s = reinterpret_cast<const __m128i*>(src + 4 * i);
    const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(s), pack);
    const __m128i b = _mm_shuffle_epi8(_mm_loadu_si128(s + 1), pack);
    const __m128i c = _mm_shuffle_epi8(_mm_loadu_si128(s + 2), pack);
    const __m128i d = _mm_shuffle_epi8(_mm_loadu_si128(s + 3), pack);
    auto* o = reinterpret_cast<__m128i*>(dst + 3 * i);
    _mm_storeu_si128(o, _mm_or_si128(a, _mm_slli_si128(b, 12)));
    _mm_storeu_si128(o + 1, _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
    _mm_storeu_si128(o + 2, _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4)));
  }
  Bgrx32To24(dst + 3 * i, src + 4 * i, count - i, 1);
}

}  // namespace qc::rows
