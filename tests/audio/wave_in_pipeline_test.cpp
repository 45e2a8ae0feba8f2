// The WAV reader in the pipeline: files our writer wrote read back, and the reader as the
// source of a writer's run on its worker thread.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

#include "audio/au_test_source.h"
#include "audio/wave_in.h"
#include "audio/wave_out.h"
#include "support/temp_dir.h"
#include "wave_in_support.h"

namespace qc {
namespace {

using test::RunToEnd;

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new test::MainThreadEnvironment);

double Snr(const std::vector<int16_t>& reference, const std::vector<int16_t>& decoded) {
  double signal = 0, noise = 0;
  for (std::size_t i = 0; i < std::min(reference.size(), decoded.size()); ++i) {
    signal += static_cast<double>(reference[i]) * reference[i];
    noise += std::pow(static_cast<double>(reference[i]) - decoded[i], 2);
  }
  return 10 * std::log10(signal / std::max(noise, 1.0));
}

TEST(WaveInPipeline, ReadsWhatTheWriterWrote) {
  test::TempDir dir;
  for (TWavType type : {wtPCM, wtDVIADPCM}) {
    for (uint32_t channels : {1u, 2u}) {
      SCOPED_TRACE(testing::Message() << "type " << int{type} << " channels " << channels);
      const int frames = 30000;
      const auto original = test::Sine16(frames, static_cast<int>(channels), 22050);
      test::TMemorySource source(original, 16, channels, 22050);
      TWaveOut sink;
      sink.SetWavType(type);
      sink.SetFileName(dir.File("w.wav"));
      sink.SetInput(&source);
      ASSERT_EQ(RunToEnd(sink), "");

      TWaveIn in;
      in.SetFileName(dir.File("w.wav"));
      EXPECT_EQ(in.GetFileType(), type);
      EXPECT_EQ(in.InChannels(), channels);
      EXPECT_EQ(in.InSampleRate(), 22050u);
      const auto decoded = test::Drain(in);
      if (type == wtPCM) {
        EXPECT_EQ(decoded, original);
      } else {
        // The writer counts whole blocks in its fact chunk; the last one ends in silence.
        EXPECT_GE(decoded.size(), original.size());
        EXPECT_LT(decoded.size(), original.size() + 1024 * 2 * channels);
        EXPECT_GT(Snr(test::AsSamples(original), test::AsSamples(decoded)), 25.0);
      }
    }
  }
}

TEST(WaveInPipeline, FeedsAWriterOnItsWorker) {
  test::TempDir dir;
  std::string pattern(200000, '\0');
  for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<char>(i * 7 + (i >> 8));
  test::WriteFileBytes(dir.File("in.wav"), test::PcmWave(2, 44100, 16, pattern));

  TWaveIn in;
  in.SetFileName(dir.File("in.wav"));
  in.StartSample = 1000;
  in.EndSample = 30999;
  TWaveOut sink;
  sink.SetFileName(dir.File("out.wav"));
  sink.SetInput(&in);
  ASSERT_EQ(RunToEnd(sink), "");
  EXPECT_EQ(test::ReadFileBytes(dir.File("out.wav")),
            test::PcmWave(2, 44100, 16, pattern.substr(4000, 30000 * 4)));
  // The start and end applied to that run only; the file is closed again.
  EXPECT_EQ(in.StartSample, 0);
  EXPECT_EQ(in.EndSample, -1);
  ASSERT_EQ(RunToEnd(sink), "");
  EXPECT_EQ(test::ReadFileBytes(dir.File("out.wav")), test::ReadFileBytes(dir.File("in.wav")));
}

}  // namespace
}  // namespace qc
