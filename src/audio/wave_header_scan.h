#pragma once
// The RIFF/WAVE header scan of the WAV reader: finds "RIFF" (after any leading junk), "WAVE",
// the format chunk, for the compressed kinds the "fact" chunk, and the "data" chunk, skipping
// other chunks on the way. It reads only the header, at most kWaveHeaderScanLimit bytes, so a
// stream that cannot seek is left at the first sound byte. Pure and thread-safe.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "audio/adpcm_decode.h"
#include "audio/au_classes.h"

namespace qc {

// The scan gives up (unsupported) rather than read past this many bytes.
constexpr std::size_t kWaveHeaderScanLimit = 4096;

struct TWaveHeaderInfo {
  TWavType FileType = wtUnsupported;  // unsupported: no header found, or a format not decodable
  std::uint16_t FormatTag = 0;
  std::uint16_t Channels = 0;
  std::uint32_t Rate = 0;
  std::uint16_t BlockAlign = 0;
  std::uint16_t Bits = 0;
  // Extensible form with IEEE float samples of Bits bits (FileType wtPCM): the reader converts
  // them to 32-bit integers.
  bool Float = false;
  // Compressed kinds: frames per block, already limited to what one block can hold.
  std::uint16_t SamplesPerBlock = 0;
  // Microsoft ADPCM: the coefficient pairs stored in the format chunk (at most 32 kept).
  std::uint16_t CoefCount = 0;
  std::array<TMsAdpcmCoefficient, kMsMaxCoefficientPairs> Coefs{};
  std::uint32_t FactSamples = 0;  // the "fact" chunk's sample count (compressed kinds)
  std::uint32_t DataSize = 0;     // the "data" chunk's size as stored
  std::uint32_t DataOffset = 0;   // bytes from the scan's start to the first sound byte
};

// Pulls up to n bytes into dst and returns how many it gave; fewer only at the end of input.
using TWaveByteReader = std::function<std::size_t(std::uint8_t* dst, std::size_t n)>;

// Scans a header from read. Never throws for bad input: whatever is not understood gives
// FileType wtUnsupported. Exceptions of read pass through.
TWaveHeaderInfo ScanWaveHeader(const TWaveByteReader& read);

// The same over bytes in memory (the start of a file).
TWaveHeaderInfo ScanWaveHeader(std::span<const std::uint8_t> bytes);

// True when the four bytes match tag, ignoring ASCII letter case: two bytes match when they
// are equal or differ by exactly 0x20.
bool SameTag(const std::uint8_t* bytes, const char* tag);

}  // namespace qc
