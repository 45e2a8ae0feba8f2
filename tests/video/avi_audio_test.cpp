// AVI files with a sound stream beside the pictures: both streams read back by ffprobe and
// ffmpeg, across OpenDML segments and after the writer was killed midway.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <ostream>

#include "support/process.h"
#include "support/temp_dir.h"
#include "video/avi_compressor.h"
#include "video/avi_test_util.h"
#include "video/codec_list.h"

namespace qc {
namespace {

using test::DecodeFrames;
using test::MakeFrame;
using test::RunInChild;
using test::RunProcess;
using test::StreamParams;
using test::TempDir;
using test::TopDown;

constexpr uint32_t kWidth = 160;
constexpr uint32_t kHeight = 120;
constexpr uint32_t kRate = 10;
constexpr size_t kDecodedBytes = size_t{kWidth} * kHeight * 3;

struct SoundCase {
  const char* Name;
  const char* Codec;
  uint32_t SampleRate;
  uint16_t Channels;
  uint16_t Bits;
  uint64_t SegmentLimit;
  int Frames;
  bool Kill;  // the writer's process dies after the last chunk, before completing the file
};

void PrintTo(const SoundCase& c, std::ostream* os) { *os << c.Name; }

// Sound of known bytes that differ from chunk to chunk: sample frame n of channel ch.
std::string MakeSound(const SoundCase& c, size_t firstFrame, size_t frames) {
  const size_t bytes = (c.Bits + 7) / 8;
  std::string out(frames * c.Channels * bytes, '\0');
  size_t at = 0;
  for (size_t n = firstFrame; n < firstFrame + frames; ++n) {
    for (uint16_t ch = 0; ch < c.Channels; ++ch) {
      const auto v = static_cast<uint32_t>(n * 37 + ch * 1000);
      for (size_t b = 0; b < bytes; ++b) out[at++] = static_cast<char>(v >> (8 * b));
    }
  }
  return out;
}

class AviSound : public ::testing::TestWithParam<SoundCase> {};

// Frames and half a second of sound at a time, as a recording interleaves them; what ffmpeg
// decodes of each stream is exactly what was handed over, and the headers say how long each is.
TEST_P(AviSound, BothStreamsReadBackExactly) {
  const auto& c = GetParam();
  if (!FindCodec(c.Codec)) GTEST_SKIP();
  TempDir dir;
  const std::string file = dir.File("sound.avi");
  const size_t soundPerFrame = c.SampleRate / kRate;
  std::string written;
  const int status = RunInChild([&] {
    TAVICompressor avi;
    avi.SegmentLimit = c.SegmentLimit;
    auto p = StreamParams(kWidth, kHeight, kRate);
    p.ShowDialog = false;
    p.Handler = c.Codec;
    p.Audio = PcmAudioFormat(c.SampleRate, c.Channels, c.Bits);
    if (avi.OpenFile(file, p) != 0) return 1;
    size_t soundFrames = 0;
    for (int i = 0; i < c.Frames; ++i) {
      const auto frame = MakeFrame(kWidth, kHeight, i);
      if (avi.AddFrame(frame.data(), frame.size()) != 0) return 2;
      if ((i + 1) % (kRate / 2) == 0 || i + 1 == c.Frames) {
        const size_t upTo = soundPerFrame * static_cast<size_t>(i + 1);
        const std::string sound = MakeSound(c, soundFrames, upTo - soundFrames);
        if (avi.AddAudio(sound.data(), sound.size()) != 0) return 3;
        soundFrames = upTo;
      }
    }
    if (avi.AudioUnitsWritten() != soundFrames) return 4;
    if (c.Kill) ::raise(SIGKILL);
    return avi.CloseFile() == 0 ? 0 : 5;
  });
  ASSERT_EQ(status, c.Kill ? 128 + SIGKILL : 0);

  const auto probe = RunProcess({"ffprobe", "-v", "error", "-show_entries",
                                 "stream=codec_type,sample_rate,channels", "-of", "csv=p=0", file});
  EXPECT_EQ(probe.Out, "video\naudio," + std::to_string(c.SampleRate) + "," +
                           std::to_string(c.Channels) + "\n")
      << probe.Err;

  std::string errors;
  const std::string frames = DecodeFrames(file, &errors);
  ASSERT_EQ(frames.size(), kDecodedBytes * c.Frames) << errors;
  for (int i = 0; i < c.Frames; i += 7) {
    const auto want = TopDown(MakeFrame(kWidth, kHeight, i), kWidth, kHeight);
    ASSERT_EQ(std::memcmp(frames.data() + i * kDecodedBytes, want.data(), kDecodedBytes), 0)
        << "frame " << i;
  }
  const auto sound = RunProcess({"ffmpeg", "-nostdin", "-v", "error", "-i", file, "-map", "0:a:0",
                                 "-c:a", "copy", "-f", c.Bits == 8 ? "u8" : "s16le", "-"});
  const std::string want = MakeSound(c, 0, soundPerFrame * c.Frames);
  ASSERT_EQ(sound.Out.size(), want.size()) << sound.Err;
  EXPECT_TRUE(sound.Out == want);

  if (!c.Kill) {
    // Lengths in the headers: both streams last Frames / kRate seconds (the sound's length
    // counts sample frames).
    const auto n = RunProcess(
        {"ffprobe", "-v", "error", "-show_entries", "stream=nb_frames", "-of", "csv=p=0", file});
    EXPECT_EQ(n.Out,
              std::to_string(c.Frames) + "\n" + std::to_string(soundPerFrame * c.Frames) + "\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AviSound,
    ::testing::Values(SoundCase{"raw_s16_stereo", "raw", 22050, 2, 16, 1 << 30, 23, false},
                      SoundCase{"ffv1_u8_mono", "ffv1", 8000, 1, 8, 1 << 30, 12, false},
                      SoundCase{"raw_s16_stereo_segments", "raw", 44100, 2, 16, 1 << 20, 45, false},
                      SoundCase{"raw_killed_first_segment", "raw", 22050, 1, 16, 1 << 30, 15, true},
                      SoundCase{"raw_killed_later_segment", "raw", 22050, 2, 16, 1 << 20, 45,
                                true}),
    [](const auto& param) { return std::string(param.param.Name); });

// Sound chunks must be whole sample frames, and a file without a sound stream takes none.
TEST(AviSound, RefusesPartialUnitsAndSoundWithoutAStream) {
  TempDir dir;
  TAVICompressor avi;
  auto p = StreamParams(kWidth, kHeight, kRate);
  p.ShowDialog = false;
  p.Handler = "raw";
  p.Audio = PcmAudioFormat(8000, 2, 16);
  ASSERT_EQ(avi.OpenFile(dir.File("a.avi"), p), 0);
  const char four[4] = {};
  EXPECT_EQ(avi.AddAudio(four, 3), kAviErrBadSize);
  EXPECT_EQ(avi.AddAudio(four, 4), 0);
  EXPECT_EQ(avi.CloseFile(), 0);

  p.Audio = {};
  ASSERT_EQ(avi.OpenFile(dir.File("b.avi"), p), 0);
  EXPECT_NE(avi.AddAudio(four, 4), 0);
  EXPECT_EQ(avi.CloseFile(), 0);
}

}  // namespace
}  // namespace qc
