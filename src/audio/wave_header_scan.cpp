#include "audio/wave_header_scan.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/le_bytes.h"

namespace qc {
namespace {

constexpr std::uint16_t kTagPCM = 0x0001;
constexpr std::uint16_t kTagMSADPCM = 0x0002;
constexpr std::uint16_t kTagIMAADPCM = 0x0011;
constexpr std::uint16_t kTagMPEGLayer3 = 0x0055;
constexpr std::uint16_t kTagExtensible = 0xFFFE;
constexpr std::uint32_t kSubFormatPcm = 0x0001;
constexpr std::uint32_t kSubFormatFloat = 0x0003;
// The sub-format GUID of the extensible form after its first four bytes (the plain tag).
constexpr std::uint8_t kSubFormatGuidTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                                 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Reads through the caller's reader while counting what the header has used; refuses any read
// that would take the header past kWaveHeaderScanLimit bytes.
class THeaderReader {
 public:
  explicit THeaderReader(const TWaveByteReader& read) : Read(read) {}

  bool Get(std::uint8_t* dst, std::size_t n) {
    if (n > kWaveHeaderScanLimit - Used) return false;
    std::size_t got = 0;
    while (got < n) {
      const std::size_t step = Read(dst + got, n - got);
      if (step == 0) return false;
      got += std::min(step, n - got);
    }
    Used += n;
    return true;
  }

  bool GetU32(std::uint32_t& value) {
    std::uint8_t bytes[4];
    if (!Get(bytes, 4)) return false;
    value = GetLe32(bytes);
    return true;
  }

  // Skips a chunk body and, for an odd size, the pad byte that keeps chunks word-aligned.
  bool SkipBody(std::uint32_t size) {
    const std::uint64_t padded = std::uint64_t{size} + (size & 1u);
    if (padded > kWaveHeaderScanLimit - Used) return false;
    std::uint8_t scratch[256];
    std::uint64_t left = padded;
    while (left > 0) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, sizeof scratch));
      if (!Get(scratch, n)) return false;
      left -= n;
    }
    return true;
  }

  // Reads a chunk body of size bytes (plus its pad byte) into body.
  bool GetBody(std::uint32_t size, std::vector<std::uint8_t>& body) {
    if (std::uint64_t{size} + (size & 1u) > kWaveHeaderScanLimit - Used) return false;
    body.resize(size);
    if (!Get(body.data(), size)) return false;
    if (size & 1u) return SkipPad();
    return true;
  }

  std::size_t Offset() const { return Used; }

 private:
  bool SkipPad() {
    std::uint8_t pad;
    return Get(&pad, 1);
  }

  const TWaveByteReader& Read;
  std::size_t Used = 0;
};

// Reads 4 bytes, then slides one byte at a time until they match tag.
bool SearchTag(THeaderReader& in, const char* tag) {
  std::uint8_t window[4];
  if (!in.Get(window, 4)) return false;
  while (!SameTag(window, tag)) {
    std::memmove(window, window + 1, 3);
    if (!in.Get(window + 3, 1)) return false;
  }
  return true;
}

// With id holding the identifier just read, skips chunks until one named tag; leaves its size
// unread.
bool SkipToChunk(THeaderReader& in, std::uint8_t (&id)[4], const char* tag) {
  while (!SameTag(id, tag)) {
    std::uint32_t size;
    if (!in.GetU32(size) || !in.SkipBody(size) || !in.Get(id, 4)) return false;
  }
  return true;
}

// The extensible form (what sox, Audacity and ffmpeg write for more than 16 bits or more than
// two channels): read when its sub-format is integer PCM or IEEE float in whole bytes.
bool ReadExtensible(const std::vector<std::uint8_t>& body, TWaveHeaderInfo& info) {
  if (body.size() < 40 || GetLe16(&body[16]) < 22) return false;
  if (std::memcmp(&body[28], kSubFormatGuidTail, sizeof kSubFormatGuidTail) != 0) return false;
  const std::uint32_t subFormat = GetLe32(&body[24]);
  const std::uint16_t validBits = GetLe16(&body[18]);
  if (info.Channels == 0 || validBits > info.Bits) return false;
  if (info.BlockAlign != std::uint32_t{info.Channels} * info.Bits / 8) return false;
  if (subFormat == kSubFormatPcm) {
    if (info.Bits != 8 && info.Bits != 16 && info.Bits != 24 && info.Bits != 32) return false;
  } else if (subFormat == kSubFormatFloat) {
    if (info.Bits != 32 && info.Bits != 64) return false;
    info.Float = true;
  } else {
    return false;
  }
  info.FileType = wtPCM;
  return true;
}

// Takes the format chunk's body; false when it does not describe a layout we can decode.
bool ReadFormat(const std::vector<std::uint8_t>& body, TWaveHeaderInfo& info) {
  if (body.size() < 16) return false;
  info.FormatTag = GetLe16(&body[0]);
  info.Channels = GetLe16(&body[2]);
  info.Rate = GetLe32(&body[4]);
  info.BlockAlign = GetLe16(&body[12]);
  info.Bits = GetLe16(&body[14]);
  switch (info.FormatTag) {
    case kTagPCM:
      info.FileType = wtPCM;
      return true;
    case kTagExtensible:
      return ReadExtensible(body, info);
    case kTagMPEGLayer3:
      info.FileType = wtACM;
      if (body.size() >= 20) info.SamplesPerBlock = GetLe16(&body[18]);
      return true;
    case kTagIMAADPCM:
    case kTagMSADPCM:
      break;
    default:
      return false;
  }
  // ADPCM: 1 or 2 channels, a block that holds at least its headers, and a frame count per
  // block that the block can hold (a larger one is cut to what the block holds).
  if (body.size() < 20 || (info.Channels != 1 && info.Channels != 2)) return false;
  const std::uint16_t storedPerBlock = GetLe16(&body[18]);
  std::size_t capacity;
  if (info.FormatTag == kTagIMAADPCM) {
    info.FileType = wtDVIADPCM;
    capacity = ImaBlockFrames(info.BlockAlign, info.Channels);
  } else {
    info.FileType = wtMSADPCM;
    capacity = MsBlockFrames(info.BlockAlign, info.Channels);
    if (body.size() < 22) return false;
    const std::size_t stored = (body.size() - 22) / 4;
    info.CoefCount = static_cast<std::uint16_t>(
        std::min<std::size_t>({GetLe16(&body[20]), kMsMaxCoefficientPairs, stored}));
    for (std::size_t i = 0; i < info.CoefCount; ++i) {
      info.Coefs[i].Coef1 = static_cast<std::int16_t>(GetLe16(&body[22 + 4 * i]));
      info.Coefs[i].Coef2 = static_cast<std::int16_t>(GetLe16(&body[24 + 4 * i]));
    }
  }
  if (storedPerBlock == 0 || capacity == 0) return false;
  info.SamplesPerBlock =
      static_cast<std::uint16_t>(std::min<std::size_t>(storedPerBlock, capacity));
  return true;
}

TWaveHeaderInfo Unsupported() { return TWaveHeaderInfo{}; }

}  // namespace

bool SameTag(const std::uint8_t* bytes, const char* tag) {
  for (int i = 0; i < 4; ++i) {
    const int a = bytes[i];
    const int b = static_cast<std::uint8_t>(tag[i]);
    if (a != b && a - b != 0x20 && b - a != 0x20) return false;
  }
  return true;
}

TWaveHeaderInfo ScanWaveHeader(const TWaveByteReader& read) {
  THeaderReader in(read);
  TWaveHeaderInfo info;
  std::uint8_t id[4];
  std::uint32_t size;
  std::vector<std::uint8_t> body;

  // 1-2. "RIFF" and its size (not used), then "WAVE", each found after any junk.
  if (!SearchTag(in, "RIFF") || !in.GetU32(size)) return Unsupported();
  if (!SearchTag(in, "WAVE") || !in.Get(id, 4)) return Unsupported();

  // 3. The format chunk.
  if (!SkipToChunk(in, id, "fmt ") || !in.GetU32(size) || !in.GetBody(size, body))
    return Unsupported();
  if (!ReadFormat(body, info)) return Unsupported();
  if (!in.Get(id, 4)) return Unsupported();

  // 4. Compressed kinds: the "fact" chunk with the sample count.
  if (info.FileType != wtPCM) {
    if (!SkipToChunk(in, id, "fact") || !in.GetU32(size) || !in.GetBody(size, body) ||
        body.size() < 4 || !in.Get(id, 4))
      return Unsupported();
    info.FactSamples = GetLe32(body.data());
  }

  // 5. The "data" chunk: the sound starts after its size field.
  if (!SkipToChunk(in, id, "data") || !in.GetU32(info.DataSize)) return Unsupported();
  info.DataOffset = static_cast<std::uint32_t>(in.Offset());
  return info;
}

TWaveHeaderInfo ScanWaveHeader(std::span<const std::uint8_t> bytes) {
  std::size_t pos = 0;
  return ScanWaveHeader([&](std::uint8_t* dst, std::size_t n) {
    const std::size_t take = std::min(n, bytes.size() - pos);
    if (take > 0) std::memcpy(dst, bytes.data() + pos, take);
    pos += take;
    return take;
  });
}

}  // namespace qc
