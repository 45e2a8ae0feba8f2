// MP3 output: ffprobe reads what we write at the chosen bit rate, rate and channel count, its
// decoded length matches the input (one ffprobe run per file), and a missing encoder library is
// reported.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "audio/au_test_source.h"
#include "audio/mp3_out.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace qc {
namespace {

using test::PumpUntil;
using test::RunToEnd;
using test::TempDir;
using test::TMemorySource;

// Registered from a namespace-scope initializer so that gtest sets this environment up before the
// first test of the binary and tears it down after the last; the returned pointer is not used.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new test::MainThreadEnvironment);

// Interleaved samples of Bits bits (8 unsigned, 16/24 signed little-endian) of a sine.
std::vector<uint8_t> Sine(int frames, int channels, int rate, int bits) {
  // Channel c carries 440·(c+1) Hz, so a stereo file has 440 Hz left and 880 Hz right, at 0.4 of
  // full scale.
  const int bytes = bits / 8;
  std::vector<uint8_t> out(static_cast<size_t>(frames) * channels * bytes);
  size_t at = 0;
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      const double v = 0.4 * std::sin(2 * M_PI * 440.0 * (c + 1) * i / rate);
      if (bits == 8) {
        // Eight-bit samples are unsigned around 128: v = 0.4 gives lround(128 + 50.8) = 179, v =
        // −0.4 gives 77.
        out[at++] = static_cast<uint8_t>(std::lround(128 + 127 * v));
      } else {
        // For 16 bits the scale is (1 << 15) − 1 = 32767, so v = 0.4 gives 13107; for 24 bits it
        // is 8388607.
        const auto s = static_cast<int32_t>(std::lround(v * ((1 << (bits - 1)) - 1)));
        // Shifting the signed value byte by byte writes it little-endian in two's complement, so a
        // negative 24-bit sample keeps its sign in the third byte.
        for (int b = 0; b < bytes; ++b) out[at++] = static_cast<uint8_t>(s >> (8 * b));
      }
    }
  }
  return out;
}

// What ffprobe reads from File's first audio stream, in one run: its entries, and the samples per
// channel of all its decoded frames (encoder delay and padding already cut).
struct TProbe {
  std::map<std::string, std::string> Stream;
  size_t DecodedFrames = 0;
};

// One ffprobe run gives both the stream entries and, with decode, one nb_samples line per decoded
// frame.
TProbe Probe(const std::string& file, bool decode) {
  std::string entries = "stream=codec_name,sample_rate,channels,bit_rate";
  if (decode) entries += ":frame=nb_samples";
  auto r = test::RunProcess({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                             entries, "-of", "default=noprint_wrappers=1", file});
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  TProbe p;
  std::istringstream lines(r.Out);
  for (std::string line; std::getline(lines, line);) {
    const auto eq = line.find('=');
    // Blank or stray lines without '=' are skipped.
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    // Frame sample counts are summed into DecodedFrames; any other key goes into Stream, a later
    // line with the same key replacing an earlier one.
    if (key == "nb_samples")
      p.DecodedFrames += std::stoul(value);
    else
      p.Stream[key] = value;
  }
  return p;
}

struct Mp3Case {
  int Rate, Channels, Bits;
  TMP3BitRate BitRate;
  int Kbps;
  // The sample rate the MP3 file is expected to carry, which can differ from Rate.
  int OutRate;
  // False makes the source declare an unknown length (Declared = −1) instead of its byte count.
  bool KnownSize;
};

TEST(AudioMp3Out, FfprobeReadsWhatWeEncode) {
  if (!test::HaveProgram("ffprobe")) GTEST_SKIP() << "no ffprobe";
  if (!TMP3Out::LameAvailable()) GTEST_SKIP() << "libmp3lame.so.0 is not installed";
  // The 22050 Hz mono case at 64 kbit/s expects a 32000 Hz file, so the length check must scale by
  // OutRate / Rate.
  const Mp3Case cases[] = {
      {44100, 2, 16, br128, 128, 44100, true},  {48000, 2, 16, br192, 192, 48000, true},
      {22050, 1, 16, br64, 64, 32000, true},    {44100, 1, 8, br96, 96, 44100, true},
      {44100, 2, 24, br160, 160, 44100, true},  {32000, 2, 8, br128, 128, 32000, false},
      {44100, 2, 16, br128, 128, 44100, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Rate << " Hz, " << c.Channels << " ch, " << c.Bits
                                    << " bit, " << c.Kbps << " kbit/s, known " << c.KnownSize);
    TempDir dir;
    // Half a second past one second plus 777 frames, e.g. 66927 at 44100 Hz, which is not a
    // multiple of the 1152-sample MP3 frame, so the last frame is partial.
    const int frames = c.Rate * 3 / 2 + 777;
    TMemorySource source(Sine(frames, c.Channels, c.Rate, c.Bits), c.Bits, c.Channels, c.Rate);
    if (!c.KnownSize) source.Declared = -1;
    TMP3Out sink;
    sink.BitRate = c.BitRate;
    sink.Mode = c.Channels == 1 ? JOINT_STEREO : STEREO;  // mono is encoded as mono anyway
    sink.SetInput(&source);
    const std::string file = dir.File("o.mp3");
    sink.SetFileName(file);
    ASSERT_EQ(RunToEnd(sink), "");
    const TProbe probe = Probe(file, true);
    EXPECT_EQ(probe.Stream,
              (std::map<std::string, std::string>{{"codec_name", "mp3"},
                                                  {"sample_rate", std::to_string(c.OutRate)},
                                                  {"channels", std::to_string(c.Channels)},
                                                  {"bit_rate", std::to_string(c.Kbps * 1000)}}));
    // For 22050 to 32000 Hz: 33852 frames · 32000 / 22050 ≈ 49127.6 decoded samples expected,
    // allowed to be off by one MP3 frame.
    const double want = static_cast<double>(frames) * c.OutRate / c.Rate;
    EXPECT_NEAR(static_cast<double>(probe.DecodedFrames), want, 1152.0);
  }
}

TEST(AudioMp3Out, MissingLibraryIsReportedWhenUsed) {
  // Set before the sink is built; the empty name is set again at the end so later tests do not
  // keep the bogus one.
  TMP3Out::SetLameLibraryName("libmp3lame-not-here.so.0");
  {
    TempDir dir;
    TMemorySource source(Sine(1000, 2, 44100, 16), 16, 2, 44100);
    TMP3Out sink;  // constructing works without the library
    EXPECT_FALSE(TMP3Out::LameAvailable());
    sink.SetInput(&source);
    sink.SetFileName(dir.File("x.mp3"));
    // The missing library shows up only as the run's failure text, and before the output file is
    // created or the source is started, as the next two checks show.
    EXPECT_EQ(RunToEnd(sink), "libmp3lame.so.0 library could not be loaded.");
    EXPECT_FALSE(std::filesystem::exists(dir.File("x.mp3")));
    EXPECT_EQ(source.Starts.load(), 0);
  }
  TMP3Out::SetLameLibraryName("");
}

TEST(AudioMp3Out, EmptySourceGivesOnlyTheFlush) {
  if (!TMP3Out::LameAvailable()) GTEST_SKIP() << "libmp3lame.so.0 is not installed";
  TempDir dir;
  TMemorySource source({}, 16, 2, 44100);
  TMP3Out sink;
  sink.SetInput(&source);
  sink.SetFileName(dir.File("e.mp3"));
  ASSERT_EQ(RunToEnd(sink), "");
  // With no input, the file holds only what the encoder's final flush writes, which stays under
  // 2000 bytes.
  EXPECT_LT(std::filesystem::file_size(dir.File("e.mp3")), 2000u);
}

TEST(AudioMp3Out, VbrBoundsAreOrdered) {
  if (!test::HaveProgram("ffprobe")) GTEST_SKIP() << "no ffprobe";
  if (!TMP3Out::LameAvailable()) GTEST_SKIP() << "libmp3lame.so.0 is not installed";
  TempDir dir;
  TMemorySource source(Sine(44100, 2, 44100, 16), 16, 2, 44100);
  TMP3Out sink;
  sink.EnableVBR = true;
  sink.VBRMinBitrate = 128;
  // Minimum above maximum on purpose: after the run the two are found swapped.
  sink.VBRMaxBitrate = 96;
  sink.SetInput(&source);
  sink.SetFileName(dir.File("v.mp3"));
  ASSERT_EQ(RunToEnd(sink), "");
  EXPECT_EQ(sink.VBRMinBitrate, 96);
  EXPECT_EQ(sink.VBRMaxBitrate, 128);
  EXPECT_EQ(Probe(dir.File("v.mp3"), false).Stream["codec_name"], "mp3");
}

}  // namespace
}  // namespace qc
