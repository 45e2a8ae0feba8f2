/*
 * Detects once which vector instruction sets the processor has and caps them by the QC_SIMD
 * environment variable. Detect probes the processor; CpuFeatures caches the capped result in a
 * function-local static, so the probe and the getenv run only once.
 */
#include "video/cpu_features.h"

#include <cstdlib>
#include <cstring>

namespace qc {

TCpuFeatures TCpuFeatures::Detect() {
  TCpuFeatures f;
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  f.SSE2 = __builtin_cpu_supports("sse2");
  // The AVX2 kernels also use SSSE3 shuffles; every AVX2 processor has them.
  f.AVX2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("ssse3");
#endif
  // On other architectures both flags keep their false defaults, which leaves only the plain
  // forms.
  return f;
}

const TCpuFeatures& CpuFeatures() {
  static const TCpuFeatures features = [] {
    TCpuFeatures f = TCpuFeatures::Detect();
    // An unset variable, "avx2" or any other value leaves the detected set unchanged; Masked only
    // clears flags.
    if (const char* force = std::getenv("QC_SIMD")) {
      if (std::strcmp(force, "c") == 0)
        f = f.Masked({false, false});
      else if (std::strcmp(force, "sse2") == 0)
        f = f.Masked({true, false});
    }
    return f;
  }();
  return features;
}

}  // namespace qc
