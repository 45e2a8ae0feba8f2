#pragma once
// The instruction sets the pixel kernels may use. Detected once; QC_SIMD=c|sse2|avx2 in the
// environment caps the choice (it never enables what the processor lacks), and tests pass a
// masked copy to run every kernel the processor has.

namespace qc {

struct TCpuFeatures {
  bool SSE2 = false;
  bool AVX2 = false;

  // What this processor has, without the QC_SIMD cap.
  static TCpuFeatures Detect();
  // Only what both have.
  TCpuFeatures Masked(const TCpuFeatures& allowed) const {
    return {SSE2 && allowed.SSE2, AVX2 && allowed.AVX2};
  }
};

// Thread-safe. The processor's features capped by QC_SIMD, read once.
const TCpuFeatures& CpuFeatures();

}  // namespace qc
