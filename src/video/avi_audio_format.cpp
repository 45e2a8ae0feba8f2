/*
 * Builds the strf bytes (a WAVEFORMATEX, for MP3 followed by its layer-3 fields) and the strh
 * timing values of an AVI sound stream, for PCM or constant-bit-rate MP3. Each builder writes the
 * fields in order into a TByteBuffer, copies the bytes into a TAviAudioFormat and sets Scale,
 * Rate, SampleSize and BytesPerSecond to match.
 */
#include "video/avi_audio_format.h"

#include "video/riff_bytes.h"

namespace qc {

namespace {

constexpr uint16_t kWaveFormatPcm = 0x0001;
constexpr uint16_t kWaveFormatMpegLayer3 = 0x0055;
constexpr uint16_t kMpegLayer3IdMpeg = 1;
constexpr uint32_t kMpegLayer3FlagPaddingIso = 0;
// The encoder's delay in samples that players trim at the start (LAME's customary 1105 + 288).
constexpr uint16_t kMp3CodecDelay = 1393;

std::vector<uint8_t> Bytes(const TByteBuffer& b) { return {b.Data(), b.Data() + b.Size()}; }

}  // namespace

// 22050 gives 32000, 44100 gives 44100, 96000 gives 48000.
uint32_t Mp3StreamRate(uint32_t inRate) {
  if (inRate < 41000) return 32000;
  return inRate >= 48000 ? 48000 : 44100;
}

TAviAudioFormat PcmAudioFormat(uint32_t sampleRate, uint16_t channels, uint16_t bitsPerSample) {
  // Bytes of one sample frame, bits rounded up to whole bytes: stereo 16-bit gives 4, mono 24-bit
  // gives 3.
  const auto blockAlign = static_cast<uint16_t>(channels * ((bitsPerSample + 7) / 8));
  TByteBuffer w;
  w.U16(kWaveFormatPcm);           // wFormatTag
  w.U16(channels);                 // nChannels
  w.U32(sampleRate);               // nSamplesPerSec
  // 44100 Hz stereo 16-bit: 44100 × 4 = 176400 bytes a second.
  w.U32(sampleRate * blockAlign);  // nAvgBytesPerSec
  w.U16(blockAlign);               // nBlockAlign
  w.U16(bitsPerSample);            // wBitsPerSample
  w.U16(0);                        // cbSize
  TAviAudioFormat f;
  f.WaveFormat = Bytes(w);
  // Rate / Scale is the sample rate, so one strh unit is one sample frame of blockAlign bytes.
  f.Scale = blockAlign;
  f.Rate = sampleRate * blockAlign;
  f.SampleSize = blockAlign;
  f.BytesPerSecond = sampleRate * blockAlign;
  return f;
}

TAviAudioFormat Mp3AudioFormat(uint32_t sampleRate, uint16_t channels, uint32_t kiloBitsPerSecond) {
  // 128 kbit/s gives 16000 bytes a second.
  const uint32_t bytesPerSecond = kiloBitsPerSecond * 1000 / 8;
  // MPEG-1 frames hold 1152 samples, MPEG-2 and 2.5 (below 32 kHz) 576.
  const uint32_t samplesPerFrame = sampleRate >= 32000 ? 1152 : 576;
  TByteBuffer w;
  w.U16(kWaveFormatMpegLayer3);                                                 // wFormatTag
  w.U16(channels);                                                              // nChannels
  w.U32(sampleRate);                                                            // nSamplesPerSec
  w.U32(bytesPerSecond);                                                        // nAvgBytesPerSec
  w.U16(1);                                                                     // nBlockAlign
  w.U16(0);                                                                     // wBitsPerSample
  w.U16(12);                                                                    // cbSize
  w.U16(kMpegLayer3IdMpeg);                                                     // wID
  w.U32(kMpegLayer3FlagPaddingIso);                                             // fdwFlags
  // Bytes of one frame at this rate, truncated: 1152 × 16000 / 44100 = 417.
  w.U16(static_cast<uint16_t>(samplesPerFrame * bytesPerSecond / sampleRate));  // nBlockSize
  w.U16(1);                                                                     // nFramesPerBlock
  w.U16(kMp3CodecDelay);                                                        // nCodecDelay
  TAviAudioFormat f;
  f.WaveFormat = Bytes(w);
  // Scale 1 and Rate in bytes a second make one unit one byte.
  f.Scale = 1;
  f.Rate = bytesPerSecond;
  f.SampleSize = 1;
  f.BytesPerSecond = bytesPerSecond;
  return f;
}

}  // namespace qc
