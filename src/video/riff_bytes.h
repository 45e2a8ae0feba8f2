#pragma once
// Building blocks of RIFF files: appending little-endian fields to a byte buffer and patching
// fields already placed.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "core/le_bytes.h"

namespace qc {

// First character in the lowest byte, as RIFF stores chunk identifiers.
constexpr uint32_t FourCC(const char (&text)[5]) {
  return static_cast<uint32_t>(static_cast<unsigned char>(text[0])) |
         static_cast<uint32_t>(static_cast<unsigned char>(text[1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(text[2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(text[3])) << 24;
}

class TByteBuffer {
 public:
  size_t Size() const { return Bytes.size(); }
  const uint8_t* Data() const { return Bytes.data(); }
  void Clear() { Bytes.clear(); }
  void Reserve(size_t n) { Bytes.reserve(n); }

  void U8(uint8_t v) { Bytes.push_back(v); }
  void U16(uint16_t v) { AppendLe16(Bytes, v); }
  void U32(uint32_t v) { AppendLe32(Bytes, v); }
  void U64(uint64_t v) { AppendLe64(Bytes, v); }
  void I16(int16_t v) { U16(static_cast<uint16_t>(v)); }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void Append(std::span<const uint8_t> b) { Bytes.insert(Bytes.end(), b.begin(), b.end()); }
  void Zeros(size_t n) { Bytes.insert(Bytes.end(), n, 0); }
  // A zero byte when the size is odd: RIFF chunks start on even offsets.
  void PadEven() {
    if (Bytes.size() & 1) Bytes.push_back(0);
  }

  void PatchU32(size_t at, uint32_t v) { PutLe32(Bytes.data() + at, v); }

 private:
  std::vector<uint8_t> Bytes;
};

}  // namespace qc
