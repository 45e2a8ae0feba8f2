// The WAV writer's header scan before appending: any bytes in, never a read outside the data
// or the scan buffer, and what it reports lies inside what it read.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "audio/au_classes.h"
#include "audio/wave_append_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qc::TAuMemoryStream stream(std::vector<uint8_t>(data, data + size));
  const qc::TExistingWaveHeader h = qc::ScanExistingWaveHeader(stream);
  if (h.OldType == qc::wtUnsupported) return 0;
  if (h.OldType != qc::wtPCM && h.OldType != qc::wtDVIADPCM) std::abort();
  const int64_t n = static_cast<int64_t>(size);
  // The fields patched later sit inside the file, before its first data byte.
  if (h.HeaderBytes > 4096 || h.HeaderBytes > n) std::abort();
  if (h.DataSizePos + 4 != h.HeaderBytes) std::abort();
  if (h.RiffSizePos < 4 || h.RiffSizePos + 4 > h.DataSizePos) std::abort();
  if (h.OldType == qc::wtDVIADPCM && (h.FactPos <= h.RiffSizePos || h.FactPos + 4 > h.DataSizePos))
    std::abort();
  return 0;
}
