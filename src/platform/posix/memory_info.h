#pragma once
#include <cstdint>

namespace qc::platform {

// Thread-safe. MemAvailable of /proc/meminfo in bytes; 0 when it cannot be read.
uint64_t AvailablePhysicalMemory();

}  // namespace qc::platform
