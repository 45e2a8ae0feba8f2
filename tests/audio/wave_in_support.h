#pragma once
// Helpers for the WAV reader's tests: building WAV files byte by byte and draining a source.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "audio/wave_in.h"

namespace qc::test {

inline std::string Le16(uint16_t v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}
inline std::string Le32(uint32_t v) {
  return Le16(static_cast<uint16_t>(v)) + Le16(static_cast<uint16_t>(v >> 16));
}

// One RIFF chunk; an odd body gets its pad byte.
inline std::string Chunk(const std::string& id, const std::string& body) {
  std::string c = id + Le32(static_cast<uint32_t>(body.size())) + body;
  if (body.size() % 2) c.push_back('\0');
  return c;
}

inline std::string Riff(const std::string& chunks) {
  return "RIFF" + Le32(static_cast<uint32_t>(4 + chunks.size())) + "WAVE" + chunks;
}

inline std::string FmtBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t blockAlign,
                           uint16_t bits) {
  return Le16(tag) + Le16(channels) + Le32(rate) + Le32(rate * blockAlign) + Le16(blockAlign) +
         Le16(bits);
}

inline std::string PcmWave(uint16_t channels, uint32_t rate, uint16_t bits,
                           const std::string& data) {
  const auto align = static_cast<uint16_t>(channels * bits / 8);
  return Riff(Chunk("fmt ", FmtBody(1, channels, rate, align, bits)) + Chunk("data", data));
}

// The format chunk of an IMA ADPCM file.
inline std::string ImaFmt(uint16_t channels, uint32_t rate, uint16_t blockAlign,
                          uint16_t perBlock) {
  return Chunk("fmt ", FmtBody(0x11, channels, rate, blockAlign, 4) + Le16(2) + Le16(perBlock));
}

// The format chunk of a Microsoft ADPCM file with the given coefficient pairs (count stored as
// given, pairs as listed).
inline std::string MsFmt(uint16_t channels, uint32_t rate, uint16_t blockAlign, uint16_t perBlock,
                         uint16_t storedCount,
                         const std::vector<std::pair<int16_t, int16_t>>& pairs) {
  std::string extra = Le16(perBlock) + Le16(storedCount);
  for (auto [a, b] : pairs)
    extra += Le16(static_cast<uint16_t>(a)) + Le16(static_cast<uint16_t>(b));
  return Chunk("fmt ", FmtBody(2, channels, rate, blockAlign, 4) +
                           Le16(static_cast<uint16_t>(extra.size())) + extra);
}

inline const std::vector<std::pair<int16_t, int16_t>>& StandardMsPairs() {
  static const std::vector<std::pair<int16_t, int16_t>> pairs = {
      {256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
  return pairs;
}

// A source reading bytes held in memory.
struct TMemoryWave {
  explicit TMemoryWave(const std::string& bytes)
      : Stream(std::vector<uint8_t>(bytes.begin(), bytes.end())) {
    In.AttachStream(&Stream);
  }
  TAuMemoryStream Stream;
  TWaveIn In;
};

// Starts the source, takes blocks of `request` bytes until it hands out 0 (or maxBytes are
// collected), stops it. sizes receives each block's size.
inline std::vector<uint8_t> Drain(TAuInput& in, uint32_t request = 16384,
                                  std::vector<uint32_t>* sizes = nullptr,
                                  std::size_t maxBytes = 1 << 28) {
  std::vector<uint8_t> out;
  in.OpenInput();
  while (out.size() < maxBytes) {
    uint8_t* buffer = nullptr;
    uint32_t n = request;
    in.NextBlock(buffer, n);
    if (n == 0) break;
    out.insert(out.end(), buffer, buffer + n);
    if (sizes) sizes->push_back(n);
  }
  in.CloseInput();
  return out;
}

inline std::vector<int16_t> AsSamples(const std::vector<uint8_t>& bytes) {
  std::vector<int16_t> s(bytes.size() / 2);
  std::memcpy(s.data(), bytes.data(), s.size() * 2);
  return s;
}

}  // namespace qc::test
