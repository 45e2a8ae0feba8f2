#pragma once
// Block decoders for the two ADPCM kinds a WAV file may hold: IMA (DVI) ADPCM and Microsoft
// ADPCM. Each call decodes one block into interleaved 16-bit frames. The functions are pure,
// thread-safe and never throw; the caller checks the block layout against the file first
// (the *BlockFrames functions) and the decoders assert what they are given.

#include <cstddef>
#include <cstdint>

namespace qc {

// Bytes of the per-channel headers that open a block.
constexpr std::size_t kImaBlockHeaderBytes = 4;  // per channel
constexpr std::size_t kMsBlockHeaderBytes = 7;   // per channel

// At most this many coefficient pairs are kept from a Microsoft ADPCM format chunk.
constexpr std::size_t kMsMaxCoefficientPairs = 32;

struct TMsAdpcmCoefficient {
  std::int16_t Coef1 = 0;  // weight of the newer sample, scaled by 256
  std::int16_t Coef2 = 0;  // weight of the older sample, scaled by 256
};

// Frames per channel that an IMA ADPCM block of blockBytes bytes holds for 1 or 2 channels
// (0 when the bytes do not even hold the block headers). For stereo a group of 4 code bytes
// per channel alternates, so only complete pairs of samples of both channels count.
std::size_t ImaBlockFrames(std::size_t blockBytes, unsigned channels);

// Frames per channel that a Microsoft ADPCM block of blockBytes bytes holds for 1 or 2
// channels (0 when the bytes do not hold the block headers).
std::size_t MsBlockFrames(std::size_t blockBytes, unsigned channels);

// Decodes the first `frames` frames of one IMA ADPCM block into out (frames × channels
// samples, interleaved). Preconditions: channels 1 or 2, frames <= ImaBlockFrames(blockBytes,
// channels). A stored step index above 88 is taken as 88.
void DecodeImaAdpcmBlock(const std::uint8_t* block, std::size_t blockBytes, unsigned channels,
                         std::size_t frames, std::int16_t* out);

// Decodes the first `frames` frames of one Microsoft ADPCM block into out (frames × channels
// samples, interleaved) with the coefficient pairs of the file. Preconditions: channels 1 or
// 2, frames <= MsBlockFrames(blockBytes, channels), coefCount <= kMsMaxCoefficientPairs. A
// channel whose predictor index has no stored pair decodes as silence for the whole block.
void DecodeMsAdpcmBlock(const std::uint8_t* block, std::size_t blockBytes, unsigned channels,
                        const TMsAdpcmCoefficient* coefs, std::size_t coefCount, std::size_t frames,
                        std::int16_t* out);

}  // namespace qc
