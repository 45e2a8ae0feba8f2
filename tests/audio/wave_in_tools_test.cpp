// The WAV reader on files made by sox and ffmpeg: IMA and Microsoft ADPCM decoded as well as
// sox decodes them, Microsoft ADPCM equal to ffmpeg's decode, MPEG Layer-3 in WAV equal in
// length and sound to ffmpeg's decode.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "audio/wave_in.h"
#include "support/process.h"
#include "support/sound_analysis.h"
#include "support/temp_dir.h"
#include "wave_in_support.h"

namespace qc {
namespace {

using test::RunProcess;

void RunTool(const std::vector<std::string>& argv) {
  const auto r = RunProcess(argv);
  ASSERT_EQ(r.ExitCode, 0) << argv[0] << ": " << r.Err;
}

std::vector<int16_t> ReadRaw(const std::string& path) {
  const std::string bytes = test::ReadFileBytes(path);
  return test::AsSamples(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

std::vector<int16_t> DecodeOurs(const std::string& path, TWavType expected, unsigned channels,
                                unsigned rate) {
  TWaveIn in;
  in.SetFileName(path);
  EXPECT_EQ(in.GetFileType(), expected);
  EXPECT_EQ(in.InChannels(), channels);
  EXPECT_EQ(in.InSampleRate(), rate);
  EXPECT_EQ(in.InBitsPerSample(), 16u);
  return test::AsSamples(test::Drain(in));
}

// Signal to noise ratio in dB of decoded against reference, over their common length.
double Snr(const std::vector<int16_t>& reference, const std::vector<int16_t>& decoded) {
  const std::size_t n = std::min(reference.size(), decoded.size());
  double signal = 0, noise = 0;
  for (std::size_t i = 0; i < n; ++i) {
    signal += static_cast<double>(reference[i]) * reference[i];
    const double d = static_cast<double>(reference[i]) - decoded[i];
    noise += d * d;
  }
  return noise == 0 ? 200.0 : 10 * std::log10(signal / noise);
}

class WaveInTools : public testing::Test {
 protected:
  void SetUp() override {
    if (!test::HaveProgram("sox") || !test::HaveProgram("ffmpeg"))
      GTEST_SKIP() << "sox and ffmpeg are needed (scripts/setup-deps installs them)";
  }

  // A 2 s original: a sweep on the first channel and a tone on the second. Tonal on purpose:
  // sox's Microsoft ADPCM encoder predicts with floor division while the format's decoders
  // (ours, ffmpeg's) truncate toward zero, which on noise-like sound costs a few dB against
  // sox's own decoder; on tonal sound the two stay within a tenth of a dB.
  std::string Original(unsigned channels) {
    const std::string path = Dir.File("orig" + std::to_string(channels) + ".wav");
    RunTool({"sox", "-n", "-r", "44100", "-c", std::to_string(channels), "-b", "16", path, "synth",
             "2", "sine", "200-5000", "sine", "300", "gain", "-4"});
    return path;
  }

  test::TempDir Dir;
};

TEST_F(WaveInTools, AdpcmDecodesAsWellAsSox) {
  for (const char* encoding : {"ima-adpcm", "ms-adpcm"}) {
    for (unsigned channels : {1u, 2u}) {
      SCOPED_TRACE(testing::Message() << encoding << " channels " << channels);
      const std::string orig = Original(channels);
      const std::string coded = Dir.File("coded.wav");
      const std::string soxRaw = Dir.File("sox.raw");
      RunTool({"sox", orig, "-e", encoding, coded});
      RunTool({"sox", coded, "-t", "raw", "-e", "signed-integer", "-b", "16", soxRaw});
      const test::WavData w = test::ReadWav(orig);
      const std::vector<int16_t> reference =
          test::AsSamples(std::vector<uint8_t>(w.Data.begin(), w.Data.end()));
      const auto ours = DecodeOurs(
          coded, std::string(encoding) == "ima-adpcm" ? wtDVIADPCM : wtMSADPCM, channels, 44100);
      EXPECT_EQ(ours.size(), reference.size());
      const double oursSnr = Snr(reference, ours);
      const double soxSnr = Snr(reference, ReadRaw(soxRaw));
      std::printf("%s, %u channels: SNR ours %.2f dB, sox %.2f dB\n", encoding, channels, oursSnr,
                  soxSnr);
      EXPECT_GT(soxSnr, 10.0);  // the comparison means something
      EXPECT_GE(oursSnr, soxSnr - 0.5) << "ours " << oursSnr << " dB, sox " << soxSnr << " dB";
    }
  }
}

TEST_F(WaveInTools, MsAdpcmEqualsFfmpegOutsideTheLastBlock) {
  for (unsigned channels : {1u, 2u}) {
    SCOPED_TRACE(testing::Message() << "channels " << channels);
    const std::string coded = Dir.File("ms.wav");
    const std::string ffRaw = Dir.File("ff.raw");
    RunTool({"sox", Original(channels), "-e", "ms-adpcm", coded});
    RunTool(
        {"ffmpeg", "-v", "error", "-y", "-i", coded, "-f", "s16le", "-c:a", "pcm_s16le", ffRaw});
    const auto ours = DecodeOurs(coded, wtMSADPCM, channels, 44100);
    const auto theirs = ReadRaw(ffRaw);
    // sox writes blocks of 1024 bytes per channel: 2036 frames each.
    const std::size_t perBlock = 2036 * channels;
    const std::size_t whole = (std::max(ours.size(), theirs.size()) / perBlock) * perBlock;
    const std::size_t compare = std::min({whole, ours.size(), theirs.size()});
    ASSERT_GT(compare, 40000u * channels);
    std::size_t differing = 0;
    for (std::size_t i = 0; i < compare; ++i) differing += ours[i] != theirs[i];
    EXPECT_EQ(differing, 0u);
  }
}

TEST_F(WaveInTools, Mp3InWavMatchesFfmpeg) {
  for (unsigned channels : {1u, 2u}) {
    SCOPED_TRACE(testing::Message() << "channels " << channels);
    const std::string coded = Dir.File("mp3.wav");
    const std::string ffRaw = Dir.File("ff.raw");
    RunTool({"ffmpeg", "-v", "error", "-y", "-i", Original(channels), "-c:a", "libmp3lame", "-b:a",
             "128k", "-f", "wav", coded});
    RunTool(
        {"ffmpeg", "-v", "error", "-y", "-i", coded, "-f", "s16le", "-c:a", "pcm_s16le", ffRaw});
    const auto ours = DecodeOurs(coded, wtACM, channels, 44100);
    const auto theirs = ReadRaw(ffRaw);
    EXPECT_EQ(ours.size(), theirs.size());
    const double snr = Snr(theirs, ours);
    std::printf("MP3 in WAV, %u channels: %zu samples, SNR against ffmpeg %.2f dB\n", channels,
                ours.size(), snr);
    EXPECT_GT(snr, 60.0);

    // The decoded sound is held in memory: it can be positioned like PCM.
    TWaveIn in;
    in.SetFileName(coded);
    in.StartSample = 10000;
    in.EndSample = 10999;
    const auto part = test::AsSamples(test::Drain(in));
    ASSERT_EQ(part.size(), 1000u * channels);
    EXPECT_TRUE(std::equal(part.begin(), part.end(), ours.begin() + 10000 * channels));
  }
}

}  // namespace
}  // namespace qc
