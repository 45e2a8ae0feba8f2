// Sound handed from a sink's worker to the AVI writer through a queue: raw PCM exactly as the
// source gave it, and MP3 that ffmpeg decodes from the AVI file at the right pitch and length.

#include <gtest/gtest.h>

#include "audio/au_test_source.h"
#include "audio/mp3_out.h"
#include "audio/sound_queue_stream.h"
#include "support/process.h"
#include "support/sound_analysis.h"
#include "support/temp_dir.h"
#include "video/avi_compressor.h"

namespace qc {
namespace {

using test::RunProcess;
using test::TempDir;
using test::TMemorySource;

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new test::MainThreadEnvironment);

TEST(SoundQueue, RawSinkHandsOverWholeFramesExactly) {
  const auto pcm = test::Sine16(22050 + 3, 2, 22050);
  TMemorySource source(pcm, 16, 2, 22050);
  source.MaxBlock = 1002;  // blocks that are not a multiple of the take size
  TSoundQueue queue(4);
  TSoundQueueStream stream(queue);
  TRawSoundOut sink;
  sink.SetInput(&source);
  sink.AttachSinkStream(&stream);
  EXPECT_TRUE(queue.Take(1).empty());
  ASSERT_EQ(test::RunToEnd(sink), "");

  // The sink's run is over, so the queue is closed: the writer waits for nothing more, and a take
  // hands out everything, whatever it asks for.
  EXPECT_TRUE(queue.WaitClosed(std::chrono::milliseconds(0)));
  const std::vector<uint8_t> got = queue.Take(pcm.size() * 2);
  EXPECT_EQ(got.size() % 4, 0u);
  EXPECT_TRUE(got == pcm);

  // While open, less than asked for waits for more, and takes come in whole frames.
  TSoundQueue open(4);
  open.Push(pcm.data(), 10);
  EXPECT_TRUE(open.Take(12).empty()) << "less than asked for waits for more";
  EXPECT_EQ(open.Take(8).size(), 8u);
  EXPECT_FALSE(open.WaitClosed(std::chrono::milliseconds(0)));
  EXPECT_EQ(queue.BytesPushed(), pcm.size());
}

// MP3 from the encoder, cut into arbitrary chunks between frames as a recording interleaves it:
// ffprobe sees an mp3 stream of the source's rate and channels, and ffmpeg decodes the tone.
TEST(SoundQueue, Mp3InTheAviDecodesAtThePitchAndLengthRecorded) {
  if (!TMP3Out::LameAvailable()) GTEST_SKIP() << "libmp3lame.so.0 is not installed";
  constexpr int kRate = 44100;
  constexpr int kSeconds = 2;
  TMemorySource source(test::Sine16(kRate * kSeconds, 2, kRate, 1000.0), 16, 2, kRate);
  TSoundQueue queue(1);
  TSoundQueueStream stream(queue);
  TMP3Out sink;
  sink.BitRate = br128;
  sink.StreamMode = true;
  sink.SetInput(&source);
  sink.AttachSinkStream(&stream);
  ASSERT_EQ(test::RunToEnd(sink), "");
  queue.Close();
  const std::vector<uint8_t> mp3 = queue.Take(0);
  ASSERT_GT(mp3.size(), 1000u);

  TempDir dir;
  const std::string file = dir.File("mp3.avi");
  TAVICompressor avi;
  TAVIStreamParams p;
  p.Width = 64;
  p.Height = 48;
  p.Rate = 10;
  p.Compress = false;
  p.Audio = Mp3AudioFormat(TMP3Out::OutputRate(kRate, srDefault), 2, 128);
  ASSERT_EQ(avi.OpenFile(file, p), 0) << avi.LastError();
  const std::vector<uint8_t> frame(64 * 48 * 3, 0x40);
  size_t at = 0;
  for (int i = 0; i < 10 * kSeconds; ++i) {
    ASSERT_EQ(avi.AddFrame(frame.data(), frame.size()), 0);
    const size_t piece = std::min(mp3.size() - at, mp3.size() / 7 + 13);
    if (piece > 0) {
      ASSERT_EQ(avi.AddAudio(mp3.data() + at, piece), 0);
    }
    at += piece;
  }
  if (at < mp3.size()) {
    ASSERT_EQ(avi.AddAudio(mp3.data() + at, mp3.size() - at), 0);
  }
  ASSERT_EQ(avi.CloseFile(), 0);

  const auto probe =
      RunProcess({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                  "stream=codec_name,sample_rate,channels", "-of", "csv=p=0", file});
  EXPECT_EQ(probe.Out, "mp3,44100,2\n") << probe.Err;
  const auto decoded = RunProcess({"ffmpeg", "-nostdin", "-v", "error", "-i", file, "-map", "0:a:0",
                                   "-f", "s16le", "-acodec", "pcm_s16le", "-"});
  ASSERT_EQ(decoded.ExitCode, 0) << decoded.Err;
  const auto left = test::DecodePcmChannel(reinterpret_cast<const uint8_t*>(decoded.Out.data()),
                                           decoded.Out.size(), 16, 2);
  // The codec's delay is left out at the start, so the stream decodes to the sound recorded,
  // rounded up to whole MP3 frames.
  EXPECT_GE(static_cast<double>(left.size()), kRate * kSeconds);
  EXPECT_LT(static_cast<double>(left.size()), kRate * kSeconds + 1152.0);
  EXPECT_NEAR(test::DominantFrequency(left, kRate), 1000.0, 10.0);
}

}  // namespace
}  // namespace qc
