#include "audio/adpcm_decode.h"

#include "audio/ima_adpcm_tables.h"
#include "core/le_bytes.h"

#include <algorithm>
#include <cassert>

namespace qc {
namespace {

// Microsoft ADPCM delta adaptation per 4-bit code, scaled by 256.
constexpr std::int32_t kMsAdaptationTable[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                                                 768, 614, 512, 409, 307, 230, 230, 230};
// The delta is kept below this so delta × 768 and code × delta stay far inside 32 bits even
// when a file starts from a hostile delta.
constexpr std::int32_t kMsMaxDelta = 0x7FFFFFFF / 768;

std::int16_t ReadS16(const std::uint8_t* p) { return static_cast<std::int16_t>(GetLe16(p)); }

struct TImaChannel {
  std::int32_t Predictor;
  std::int32_t StepIndex;

  std::int16_t Expand(unsigned code) {
    const std::int32_t step = kImaStepTable[StepIndex];
    std::int32_t diff = step >> 3;
    if (code & 4) diff += step;
    if (code & 2) diff += step >> 1;
    if (code & 1) diff += step >> 2;
    Predictor += (code & 8) ? -diff : diff;
    Predictor = std::clamp(Predictor, -32767, 32767);
    StepIndex = std::clamp(StepIndex + kImaIndexTable[code & 15], 0, kImaMaxIndex);
    return static_cast<std::int16_t>(Predictor);
  }
};

}  // namespace

std::size_t ImaBlockFrames(std::size_t blockBytes, unsigned channels) {
  assert(channels == 1 || channels == 2);
  if (blockBytes < kImaBlockHeaderBytes * channels) return 0;
  const std::size_t body = blockBytes - kImaBlockHeaderBytes * channels;
  if (channels == 1) return 1 + 2 * body;
  // Stereo: 4 bytes (8 codes) of the left, then 4 of the right channel, and so on.
  const std::size_t rest = body % 8;
  return 1 + 8 * (body / 8) + (rest > 4 ? 2 * (rest - 4) : 0);
}

std::size_t MsBlockFrames(std::size_t blockBytes, unsigned channels) {
  assert(channels == 1 || channels == 2);
  if (blockBytes < kMsBlockHeaderBytes * channels) return 0;
  const std::size_t body = blockBytes - kMsBlockHeaderBytes * channels;
  return 2 + body * 2 / channels;
}

void DecodeImaAdpcmBlock(const std::uint8_t* block, std::size_t blockBytes, unsigned channels,
                         std::size_t frames, std::int16_t* out) {
  assert(block != nullptr && out != nullptr);
  assert(channels == 1 || channels == 2);
  assert(frames <= ImaBlockFrames(blockBytes, channels));
  (void)blockBytes;
  if (frames == 0) return;
  const std::uint8_t* body = block + kImaBlockHeaderBytes * channels;
  for (unsigned c = 0; c < channels; ++c) {
    const std::uint8_t* header = block + kImaBlockHeaderBytes * c;
    TImaChannel state{ReadS16(header), std::min<std::int32_t>(header[2], kImaMaxIndex)};
    std::int16_t* dst = out + c;
    *dst = static_cast<std::int16_t>(state.Predictor);
    dst += channels;
    // Code bytes of this channel: all of them in mono; in stereo 4 of every 8, from c * 4 on.
    const std::size_t codes = frames - 1;
    const std::size_t run = channels == 1 ? codes : 8;
    for (std::size_t k = 0; k < codes; k += run) {
      const std::uint8_t* bytes = channels == 1 ? body : body + (k / 8) * 8 + c * 4;
      const std::size_t n = std::min(run, codes - k);
      for (std::size_t j = 0; j < n; ++j) {
        const unsigned byte = bytes[j / 2];
        *dst = state.Expand((j % 2 == 0) ? (byte & 0x0F) : (byte >> 4));
        dst += channels;
      }
    }
  }
}

void DecodeMsAdpcmBlock(const std::uint8_t* block, std::size_t blockBytes, unsigned channels,
                        const TMsAdpcmCoefficient* coefs, std::size_t coefCount, std::size_t frames,
                        std::int16_t* out) {
  assert(block != nullptr && out != nullptr);
  assert(channels == 1 || channels == 2);
  assert(coefCount <= kMsMaxCoefficientPairs && (coefCount == 0 || coefs != nullptr));
  assert(frames <= MsBlockFrames(blockBytes, channels));
  (void)blockBytes;
  if (frames == 0) return;
  // Header: each field for every channel in turn: predictor index (8 bits), delta, sample 1
  // (the newer), sample 2 (the older), all signed 16 bits.
  const std::uint8_t* body = block + kMsBlockHeaderBytes * channels;
  for (unsigned c = 0; c < channels; ++c) {
    const std::size_t predictor = block[c];
    if (predictor >= coefCount) {
      // No coefficient pair to predict with: this channel is silent for the block.
      for (std::size_t i = 0; i < frames; ++i) out[i * channels + c] = 0;
      continue;
    }
    const std::int64_t coef1 = coefs[predictor].Coef1;
    const std::int64_t coef2 = coefs[predictor].Coef2;
    std::int32_t delta = ReadS16(block + channels + 2 * c);
    std::int32_t sample1 = ReadS16(block + 3 * channels + 2 * c);
    std::int32_t sample2 = ReadS16(block + 5 * channels + 2 * c);
    out[c] = static_cast<std::int16_t>(sample2);
    if (frames > 1) out[channels + c] = static_cast<std::int16_t>(sample1);
    for (std::size_t k = 0; k + 2 < frames; ++k) {
      // Upper nibble first; in stereo each byte holds the left and then the right code.
      const std::size_t nibble = k * channels + c;
      const unsigned code = (nibble % 2 == 0) ? (body[nibble / 2] >> 4) : (body[nibble / 2] & 0x0F);
      const std::int32_t signedCode =
          code >= 8 ? static_cast<std::int32_t>(code) - 16 : static_cast<std::int32_t>(code);
      // Products of file values reach 2^31; keep them in 64 bits. Division truncates toward 0.
      const std::int64_t predicted = (sample1 * coef1 + sample2 * coef2) / 256;
      const std::int64_t sample =
          std::clamp<std::int64_t>(predicted + std::int64_t{signedCode} * delta, -32768, 32767);
      sample2 = sample1;
      sample1 = static_cast<std::int32_t>(sample);
      out[(k + 2) * channels + c] = static_cast<std::int16_t>(sample);
      delta = std::clamp(delta * kMsAdaptationTable[code] / 256, 16, kMsMaxDelta);
    }
  }
}

}  // namespace qc
