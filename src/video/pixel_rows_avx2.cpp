// Row converters with the processor's byte shuffles; compiled with -mavx2, called only where
// the processor has it (the 128-bit shuffles keep up with memory already).

#include <immintrin.h>

#include "video/pixel_rows.h"

namespace qc::rows {

void Bgrx32To24_AVX2(uint8_t* Dst, const uint8_t* Src, int Count) {
  // Each group of four pixels: blue, green, red of each packed into the low twelve bytes.
  const __m128i Pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  int I = 0;
  for (; I + 16 <= Count; I += 16) {
    const auto* S = reinterpret_cast<const __m128i*>(Src + 4 * I);
    const __m128i A = _mm_shuffle_epi8(_mm_loadu_si128(S), Pack);
    const __m128i B = _mm_shuffle_epi8(_mm_loadu_si128(S + 1), Pack);
    const __m128i C = _mm_shuffle_epi8(_mm_loadu_si128(S + 2), Pack);
    const __m128i D = _mm_shuffle_epi8(_mm_loadu_si128(S + 3), Pack);
    auto* O = reinterpret_cast<__m128i*>(Dst + 3 * I);
    _mm_storeu_si128(O, _mm_or_si128(A, _mm_slli_si128(B, 12)));
    _mm_storeu_si128(O + 1, _mm_or_si128(_mm_srli_si128(B, 4), _mm_slli_si128(C, 8)));
    _mm_storeu_si128(O + 2, _mm_or_si128(_mm_srli_si128(C, 8), _mm_slli_si128(D, 4)));
  }
  Bgrx32To24(Dst + 3 * I, Src + 4 * I, Count - I, 1);
}

}  // namespace qc::rows
