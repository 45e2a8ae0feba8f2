#include "video/cpu_features.h"

#include <cstdlib>
#include <cstring>

namespace qc {

TCpuFeatures TCpuFeatures::Detect() {
  TCpuFeatures F;
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  F.SSE2 = __builtin_cpu_supports("sse2");
  // The AVX2 kernels also use SSSE3 shuffles; every AVX2 processor has them.
  F.AVX2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("ssse3");
#endif
  return F;
}

const TCpuFeatures& CpuFeatures() {
  static const TCpuFeatures Features = [] {
    TCpuFeatures F = TCpuFeatures::Detect();
    if (const char* Force = std::getenv("QC_SIMD")) {
      if (std::strcmp(Force, "c") == 0) F = F.Masked({false, false});
      else if (std::strcmp(Force, "sse2") == 0) F = F.Masked({true, false});
    }
    return F;
  }();
  return Features;
}

}  // namespace qc
