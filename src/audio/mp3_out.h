#pragma once
// TMP3Out: the sink that encodes its source's sound into an MP3 file with LAME, loaded at run
// time (libmp3lame.so.0). Without the library the program still runs; a run of this sink then
// fails with "libmp3lame.so.0 library could not be loaded.".
//
// Sources of 8, 16, 24 or 32 bits and one or two channels are taken; other than 16-bit sound is
// turned into 16-bit samples first, and mono is handed to the encoder as two equal channels.

#include <cstdint>
#include <string>
#include <vector>

#include "audio/au_classes.h"

namespace qc {

enum TMP3BitRate : uint8_t {
  br8,
  br16,
  br24,
  br32,
  br40,
  br48,
  br56,
  br64,
  br80,
  br96,
  br112,
  br128,
  br144,
  br160,
  br192,
  br224,
  br256,
  br320,
};

// The ordinal is the encoder's channel mode number.
enum TMP3Mode : uint8_t { STEREO = 0, JOINT_STEREO = 1, DUAL_CHANNEL = 2, MONO = 3 };

enum TMP3SampleRate : uint8_t { srDefault, sr32kHz, sr41kHz, sr48kHz };

// The ordinal is the encoder's quality number, 0 best to 9 worst.
enum TMP3Quality : uint8_t { ql0, ql1, ql2, ql3, ql4, ql5, ql6, ql7, ql8, ql9 };

// kbit/s of a bit rate; 0 for a value outside the enumeration.
int BitRateKbps(TMP3BitRate rate);

class TMP3Out : public TAuTaggedFileOut {
 public:
  TMP3Out();
  ~TMP3Out() override;

  // Main thread. True when the encoder library is bound.
  static bool LameAvailable();
  // Main thread, before the first TMP3Out exists (tests): the library file to load instead of
  // libmp3lame.so.0. The environment variable QC_LAME_LIBRARY does the same. Empty: default.
  static void SetLameLibraryName(const std::string& name);

  // The sample rate of the MP3 stream a run makes of a source at inRate, when known before the
  // run: always in stream mode.
  static uint32_t OutputRate(uint32_t inRate, TMP3SampleRate rate);

  // For a stream that cannot be rewritten (sound inside an AVI file): no info-tag frame is
  // reserved at the start, and the output rate is OutputRate's.
  bool StreamMode = false;

  // Published properties; write them while the sink is idle.
  TMP3BitRate BitRate = br128;
  TMP3Quality Quality = ql5;
  TMP3SampleRate SampleRate = srDefault;
  TMP3Mode Mode = STEREO;
  bool CRC = false;
  bool Copyright = false;
  bool Original = true;
  bool WriteVBRHeader = false;
  bool EnableVBR = false;
  TMP3Quality VBRQuality = ql5;
  int32_t VBRMinBitrate = 128;
  int32_t VBRMaxBitrate = 192;

 protected:
  void PrepareOutput() override;
  bool OutputStep(bool abort) override;
  void FinishOutput() override;
  void ReleaseAfterFailure() noexcept override;

 private:
  void CloseEncoder() noexcept;
  // The block as interleaved 16-bit left/right samples; Frames gets the frame count.
  const int16_t* StereoSamples(const uint8_t* block, uint32_t bytes, int& frames);

  const int16_t* InputBlock = nullptr;
  int64_t SkipFrames = 0;  // streaming: input frames still to leave out (the codec's delay)
  void* Encoder = nullptr;
  std::vector<uint8_t> Mp3Buffer;
  int32_t Mp3BufferSize = 0;
  std::vector<int16_t> Widened;  // converted or widened samples of one step
  uint32_t RunBits = 0;          // format of this run's source
  uint32_t RunChannels = 0;
  uint32_t RequestBytes = 0;  // bytes asked of the source per step
  int64_t StreamStart = 0;    // where this run's MP3 data begins in SinkStream
};

}  // namespace qc
