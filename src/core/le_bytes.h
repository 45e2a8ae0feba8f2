#pragma once
// Little-endian fields, as BMP, RIFF (AVI, WAV) and MP3 headers store them: read and written at
// a byte pointer, or appended to a byte vector. The pointer forms accept any alignment.

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qc {

namespace le_detail {

template <typename T>
T Load(const uint8_t* p) {
  T v;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&v, p, sizeof v);
  } else {
    v = 0;
    for (size_t i = 0; i < sizeof v; ++i) v = static_cast<T>(v | T{p[i]} << (8 * i));
  }
  return v;
}

template <typename T>
uint8_t* Store(uint8_t* p, T v) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &v, sizeof v);
  } else {
    for (size_t i = 0; i < sizeof v; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
  }
  return p + sizeof v;
}

}  // namespace le_detail

inline uint16_t GetLe16(const uint8_t* p) { return le_detail::Load<uint16_t>(p); }
inline uint32_t GetLe32(const uint8_t* p) { return le_detail::Load<uint32_t>(p); }
inline uint64_t GetLe64(const uint8_t* p) { return le_detail::Load<uint64_t>(p); }

// Each returns the byte after the field, so that a header can be written field by field.
inline uint8_t* PutLe16(uint8_t* p, uint16_t v) { return le_detail::Store(p, v); }
inline uint8_t* PutLe32(uint8_t* p, uint32_t v) { return le_detail::Store(p, v); }
inline uint8_t* PutLe64(uint8_t* p, uint64_t v) { return le_detail::Store(p, v); }

inline void AppendLe16(std::vector<uint8_t>& out, uint16_t v) {
  out.resize(out.size() + 2);
  PutLe16(out.data() + out.size() - 2, v);
}
inline void AppendLe32(std::vector<uint8_t>& out, uint32_t v) {
  out.resize(out.size() + 4);
  PutLe32(out.data() + out.size() - 4, v);
}
inline void AppendLe64(std::vector<uint8_t>& out, uint64_t v) {
  out.resize(out.size() + 8);
  PutLe64(out.data() + out.size() - 8, v);
}

}  // namespace qc
