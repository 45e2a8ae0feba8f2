// Header scan for appending to an existing WAV file.

#include <cstring>

#include "audio/wave_append_scan.h"
#include "core/le_bytes.h"

namespace qc {
namespace {

constexpr int kScanLimit = 4096;

// Two bytes match when equal or differing by exactly 0x20 (ASCII letter case).
bool TagMatches(const uint8_t* bytes, const char* tag) {
  for (int i = 0; i < 4; ++i) {
    int a = bytes[i];
    int b = static_cast<uint8_t>(tag[i]);
    if (a != b && (a - b != 0x20 && b - a != 0x20)) return false;
  }
  return true;
}

// Everything read stays in one buffer, so buffer offsets are file offsets.
class TScanReader {
 public:
  explicit TScanReader(TAuStream& s) : Stream(s) {}

  // Appends n bytes; false at the end of the stream or when the buffer would overflow.
  bool Read(int64_t n) {
    if (n < 0 || n > kScanLimit - Used) return false;
    if (n == 0) return true;
    if (Stream.Read(Buf + Used, n) != n) return false;
    Used += static_cast<int>(n);
    return true;
  }
  // Reads byte by byte until the last four bytes read match tag.
  bool SeekTag(const char* tag) {
    if (!Read(4)) return false;
    while (!TagMatches(Buf + Used - 4, tag)) {
      if (!Read(1)) return false;
    }
    return true;
  }
  const uint8_t* Last4() const { return Buf + Used - 4; }
  uint16_t U16(int at) const { return GetLe16(Buf + at); }
  uint32_t U32(int at) const { return GetLe32(Buf + at); }
  int Used = 0;

 private:
  TAuStream& Stream;
  uint8_t Buf[kScanLimit];
};

}  // namespace

TExistingWaveHeader ScanExistingWaveHeader(TAuStream& s) {
  TExistingWaveHeader h;
  TExistingWaveHeader none;
  s.SetPosition(0);
  TScanReader r(s);

  if (!r.SeekTag("RIFF")) return none;
  h.RiffSizePos = r.Used;
  if (!r.Read(4)) return none;
  if (!r.SeekTag("WAVE")) return none;
  if (!r.Read(4)) return none;

  // Skips the chunk whose identifier was just read, then reads the next identifier.
  auto skipChunk = [&] {
    if (!r.Read(4)) return false;
    uint32_t size = r.U32(r.Used - 4);
    return r.Read(size) && r.Read(4);
  };

  // "fmt "
  while (!TagMatches(r.Last4(), "fmt ")) {
    if (!skipChunk()) return none;
  }
  if (!r.Read(4)) return none;
  uint32_t fmtSize = r.U32(r.Used - 4);
  int body = r.Used;
  if (fmtSize < 16 || !r.Read(fmtSize)) return none;
  uint16_t tag = r.U16(body);
  if (tag == 1) {
    h.OldType = wtPCM;
  } else if (tag == 0x11) {
    h.OldType = wtDVIADPCM;
  } else {
    return none;
  }
  h.OldChannels = r.U16(body + 2);
  h.OldRate = r.U32(body + 4);
  h.BlockAlign = r.U16(body + 12);
  h.OldBits = r.U16(body + 14);
  if (!r.Read(4)) return none;

  if (h.OldType == wtDVIADPCM) {
    while (!TagMatches(r.Last4(), "fact")) {
      if (!skipChunk()) return none;
    }
    if (!r.Read(4)) return none;
    uint32_t factSize = r.U32(r.Used - 4);
    h.FactPos = r.Used;
    // The sample count is patched in place later, so it must be there.
    if (factSize < 4 || !r.Read(factSize)) return none;
    h.FactSamples = r.U32(h.FactPos);
    if (!r.Read(4)) return none;
  }

  while (!TagMatches(r.Last4(), "data")) {
    if (!skipChunk()) return none;
  }
  h.DataSizePos = r.Used;
  if (!r.Read(4)) return none;
  h.DataSize = r.U32(h.DataSizePos);
  h.HeaderBytes = r.Used;
  return h;
}

}  // namespace qc
