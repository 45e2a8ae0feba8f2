// The WAV reader on arbitrary bytes: the header scan, the reader's delivery with positioning
// and looping, and both ADPCM block decoders on raw blocks.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <vector>

#include "audio/adpcm_decode.h"
#include "audio/au_classes.h"
#include "audio/wave_header_scan.h"
#include "audio/wave_in.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

void DecodeRawBlocks(const uint8_t* data, std::size_t size, unsigned channels) {
  std::vector<qc::TMsAdpcmCoefficient> coefs(qc::kMsMaxCoefficientPairs);
  for (std::size_t i = 0; i < coefs.size() && 4 * i + 3 < size; ++i) {
    coefs[i].Coef1 = static_cast<int16_t>(data[4 * i] | (data[4 * i + 1] << 8));
    coefs[i].Coef2 = static_cast<int16_t>(data[4 * i + 2] | (data[4 * i + 3] << 8));
  }
  // Exact-size copies, so any read past the block is caught.
  const std::vector<uint8_t> block(data, data + size);
  std::vector<int16_t> out;
  const std::size_t ima = qc::ImaBlockFrames(block.size(), channels);
  out.assign(ima * channels, 0);
  if (ima > 0) qc::DecodeImaAdpcmBlock(block.data(), block.size(), channels, ima, out.data());
  const std::size_t ms = qc::MsBlockFrames(block.size(), channels);
  out.assign(ms * channels, 0);
  if (ms > 0)
    qc::DecodeMsAdpcmBlock(block.data(), block.size(), channels, coefs.data(),
                           data[0] % (qc::kMsMaxCoefficientPairs + 1), ms, out.data());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  av_log_set_level(AV_LOG_QUIET);  // the MP3 decoder reports every damaged frame
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  FuzzedDataProvider options(data, size < 8 ? size : 8);
  const uint32_t request = options.ConsumeIntegralInRange<uint32_t>(1, 70000);
  const int64_t start = options.ConsumeIntegralInRange<int64_t>(-2, 5000);
  const int64_t end = options.ConsumeIntegralInRange<int64_t>(-2, 5000);
  const bool loop = options.ConsumeBool();
  const bool positioned = options.ConsumeBool();
  const uint8_t* file = data + (size < 8 ? size : 8);
  const std::size_t fileSize = size < 8 ? 0 : size - 8;

  qc::ScanWaveHeader(std::span<const uint8_t>(file, fileSize));
  DecodeRawBlocks(file, fileSize, 1);
  DecodeRawBlocks(file, fileSize, 2);

  qc::TAuMemoryStream stream(std::vector<uint8_t>(file, file + fileSize));
  qc::TWaveIn in;
  in.AttachStream(&stream);
  in.InChannels();  // the format query opens and scans
  if (positioned) {
    in.StartSample = start;
    in.EndSample = end;
  }
  in.Loop = loop;
  in.OpenInput();
  std::size_t handedOut = 0;
  // Looping sources never run dry; a few passes over the data are enough.
  const int maxCalls = loop ? 40 : 400;
  for (int calls = 0; calls < maxCalls && handedOut < (1u << 18); ++calls) {
    uint8_t* buffer = nullptr;
    uint32_t bytes = request;
    in.NextBlock(buffer, bytes);
    if (bytes == 0) break;
    if (bytes > request) __builtin_trap();
    // Touch every byte handed out, so a pointer outside the buffer is caught.
    volatile uint8_t sink = 0;
    for (uint32_t i = 0; i < bytes; ++i) sink = sink ^ buffer[i];
    handedOut += bytes;
  }
  in.CloseInput();
  return 0;
}
