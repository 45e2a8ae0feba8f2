/*
 * Reads the kernel's MemAvailable estimate, given in KiB, from /proc/meminfo and returns it in
 * bytes; a kernel without that line yields 0.
 */
#include "platform/posix/memory_info.h"

#include <cstdio>
#include <cstring>

namespace qc::platform {

uint64_t AvailablePhysicalMemory() {
  FILE* f = std::fopen("/proc/meminfo", "re");
  if (!f) return 0;
  char line[256];
  uint64_t kib = 0;
  while (std::fgets(line, sizeof line, f)) {
    unsigned long long v = 0;
    if (std::strncmp(line, "MemAvailable:", 13) == 0 && std::sscanf(line + 13, "%llu", &v) == 1) {
      kib = v;
      break;
    }
  }
  std::fclose(f);
  return kib * 1024;
}

}  // namespace qc::platform
