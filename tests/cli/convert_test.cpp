// quillo-cli convert: WAV to MP3 and WAV to WAV through the pipeline, and its failures.

#include <gtest/gtest.h>

#include <string>

#include "audio/au_test_source.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace qc {
namespace {

using test::ReadFileBytes;
using test::RunProcess;
using test::TempDir;

// Same command-line builder as in the formats test: quillo-cli convert followed by args, with env
// handed to RunProcess.
test::ProcessResult Convert(const std::vector<std::string>& args,
                            const std::vector<std::string>& env = {}) {
  std::vector<std::string> argv{test::BuiltProgram("quillo-cli"), "convert"};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProcess(argv, env);
}

class AudioConvert : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP in SetUp also skips the test body, so no test runs without all three tools.
    if (!test::HaveProgram("sox") || !test::HaveProgram("ffprobe") || !test::HaveProgram("ffmpeg"))
      GTEST_SKIP() << "sox and ffmpeg are needed";
    // 2.5 s of a two-tone stereo sound at 44.1 kHz, 16 bit.
    In = Dir.File("in.wav");
    // 2.5 s at 44100 Hz is 110250 sample frames, the count the later checks rely on.
    auto r = RunProcess({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", In, "synth", "2.5",
                         "sine", "440", "sine", "660", "vol", "0.5"});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
  }
  TempDir Dir;
  std::string In;
};

TEST_F(AudioConvert, WavToMp3AtTheChosenBitRate) {
  const std::string out = Dir.File("out.mp3");
  auto r = Convert({In, out, "--bitrate", "96", "--quality", "2"});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  // Progress goes to standard error and must reach 100% on a successful conversion.
  EXPECT_NE(r.Err.find("100%"), std::string::npos) << r.Err;
  auto probe =
      RunProcess({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,channels,bit_rate",
                  "-of", "default=noprint_wrappers=1", out});
  EXPECT_EQ(probe.Out, "codec_name=mp3\nchannels=2\nbit_rate=96000\n");
  // The output rate is the encoder's choice (LAME takes 32 kHz for 96 kbit/s stereo).
  auto rate = RunProcess({"ffprobe", "-v", "error", "-show_entries", "stream=sample_rate", "-of",
                          "default=noprint_wrappers=1:nokey=1", out});
  const double outRate = std::stod(rate.Out);
  auto decoded = RunProcess({"ffmpeg", "-v", "error", "-i", out, "-f", "s16le", "-"});
  ASSERT_EQ(decoded.ExitCode, 0) << decoded.Err;
  // Decoded s16le stereo has 4 bytes per frame; the count may differ from 2.5 × rate by up to
  // 1152, one MP3 frame of samples, e.g. 80000 ± 1152 at 32000 Hz.
  EXPECT_NEAR(static_cast<double>(decoded.Out.size() / 4), 2.5 * outRate, 1152.0);
}

TEST_F(AudioConvert, WavToWavPcmAndAdpcm) {
  const std::string pcm = Dir.File("pcm.wav");
  auto r = Convert({In, pcm});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  // Comparing from byte 44 onward checks that PCM to PCM copies every sample unchanged.
  EXPECT_EQ(ReadFileBytes(pcm).substr(44), ReadFileBytes(In).substr(44));

  const std::string adpcm = Dir.File("adpcm.wav");
  r = Convert({In, adpcm, "--adpcm"});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  auto info = RunProcess({"sox", "--i", "-e", adpcm});
  EXPECT_EQ(info.Out, "IMA ADPCM\n");
  info = RunProcess({"sox", "--i", "-s", adpcm});
  const unsigned long samples = std::stoul(info.Out);
  EXPECT_GE(samples, 110250u);
  // The upper bound leaves room for the last ADPCM block being filled out beyond the 110250 input
  // samples.
  EXPECT_LT(samples, 110250u + 505u);
}

TEST_F(AudioConvert, FailuresExitWithTheMessage) {
  struct Case {
    std::vector<std::string> Args;
    std::vector<std::string> Env;
    int Code;
    std::string Message;
  } cases[] = {
      {{Dir.File("missing.wav"), Dir.File("o.mp3")},
       {},
       1,
       "Cannot open file " + Dir.File("missing.wav")},
      {{In, Dir.File("o.mp3")},
       {"QC_LAME_LIBRARY=/nonexistent/libmp3lame.so.0"},
       1,
       "libmp3lame.so.0 library could not be loaded."},
      {{In, Dir.File("no/dir/o.wav")}, {}, 1, "Cannot create file " + Dir.File("no/dir/o.wav")},
      {{In, In}, {}, 1, "Cannot create file " + In},
      {{In, Dir.File("o.ogg")}, {}, 2, "usage:"},
      {{In, Dir.File("o.mp3"), "--bitrate", "100"}, {}, 2, "usage:"},
      {{In, Dir.File("o.wav"), "--quality", "3"}, {}, 2, "usage:"},
  };
  for (const auto& c : cases) {
    auto r = Convert(c.Args, c.Env);
    // The output path identifies the failing case in the message.
    EXPECT_EQ(r.ExitCode, c.Code) << c.Args[1];
    EXPECT_NE(r.Err.find(c.Message), std::string::npos) << r.Err;
  }
  // Converting a file onto itself left it alone.
  auto info = RunProcess({"sox", "--i", "-s", In});
  // Still 110250 samples shows the refused in-place conversion did not truncate or overwrite the
  // input.
  EXPECT_EQ(info.Out, "110250\n");
}

}  // namespace
}  // namespace qc
