#pragma once
// The codec choice made before an AVI file gets its stream: a dialog in the GUI, a fixed choice
// on the command line and in tests.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace qc {

// Option flags (the values of the classic compression option flags).
constexpr int32_t kCompressKeyFrames = 0x0004;  // KeyFrameEvery is meant
constexpr int32_t kCompressDataRate = 0x0002;   // BytesPerSecond is meant
constexpr int32_t kCompressValid = 0x0008;      // the options are filled in; start from them

// A codec and the options it is driven with.
struct TCodecOptions {
  std::string CodecId;         // an id of AvailableCodecs(); "raw" for full frames
  int32_t Quality = -1;        // 0 (smallest) to 10000 (best); -1 the codec's default
  int32_t KeyFrameEvery = 0;   // frames between key frames, with kCompressKeyFrames; 0 codec's own
  int32_t BytesPerSecond = 0;  // data rate aimed at, with kCompressDataRate
  int32_t Flags = 0;           // kCompress* flags
};

class ICodecChooser {
 public:
  virtual ~ICodecChooser() = default;
  // Called by TAVICompressor::OpenFile on its caller's thread (the main thread in the GUI).
  // initial holds the caller's options (kCompressValid set); ownerWindow is the
  // TAVICompressor's OwnerWindow, for a dialog's parent. Returns the choice, or nullopt when
  // the person cancelled.
  virtual std::optional<TCodecOptions> ChooseCodec(const TCodecOptions& initial,
                                                   uintptr_t ownerWindow) = 0;
};

// A choice made in advance: the command line's --codec, the tests.
class TFixedCodecChooser : public ICodecChooser {
 public:
  // Answers every question with choice.
  explicit TFixedCodecChooser(TCodecOptions choice) : Choice(std::move(choice)) {}
  // Answers every question with "cancelled".
  static TFixedCodecChooser Cancelling() { return TFixedCodecChooser(); }

  std::optional<TCodecOptions> ChooseCodec(const TCodecOptions&, uintptr_t) override {
    return Choice;
  }

 private:
  TFixedCodecChooser() = default;
  std::optional<TCodecOptions> Choice;
};

}  // namespace qc
