// quillo-cli record with sound: the AVI and the sound file (WAV, or MP3 through a temporary WAV
// file that is gone afterwards) both exist, and the sound is what the source delivered meanwhile.
// How many frames and how much sound a loaded machine lets a two-second recording take is not the
// program's to decide, so their lengths are bounded by what was delivered, not compared.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

#include "support/process.h"
#include "support/pulse_server.h"
#include "support/temp_dir.h"
#include "support/xvfb_server.h"

namespace qc {
namespace {

using test::RunProcess;

double Duration(const std::string& file, const char* stream) {
  auto r = RunProcess({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries", "stream=duration", "-of",
                       "csv=p=0", file});
  return r.ExitCode == 0 ? std::atof(r.Out.c_str()) : -1;
}

class RecordSoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Display = std::make_unique<test::XvfbServer>();
    Sound = std::make_unique<test::PulseServer>(std::vector<std::string>{}, true);
  }
  test::ProcessResult Record(std::vector<std::string> extra) {
    std::vector<std::string> argv{test::BuiltProgram("quillo-cli"), "record", "-o", Dir.File("clip.avi"),
                                  "--seconds", "2", "--setting", Dir.File("none.ini"), "--set", "AudioEnabled=1",
                                  "--set", std::string("AudioInDeviceName=") + test::PulseServer::kToneDescription};
    argv.insert(argv.end(), extra.begin(), extra.end());
    std::vector<std::string> env = Sound->Environment();
    env.push_back(Display->DisplayEnv());
    const std::uint64_t mark = Sound->ToneFrames();
    auto r = RunProcess(argv, env);
    Delivered = static_cast<double>(Sound->ToneFrames() - mark) / 44100;
    return r;
  }
  // The sound is the tone the source delivered while quillo-cli ran: not more (but what waited
  // in the source's pipe), and some of it.
  void ExpectSoundFromTheSource(double seconds) const {
    EXPECT_GT(seconds, 0.2);
    EXPECT_LE(seconds, Delivered + 0.1);
  }
  size_t FilesIn() const { return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(Dir.Path()), {})); }

  test::TempDir Dir;
  std::unique_ptr<test::XvfbServer> Display;
  std::unique_ptr<test::PulseServer> Sound;
  double Delivered = 0;  // seconds of tone the source handed over during the last recording
};

TEST_F(RecordSoundTest, WavBesideTheVideo) {
  auto r = Record({});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_GT(Duration(Dir.File("clip.avi"), "v:0"), 0);
  ExpectSoundFromTheSource(Duration(Dir.File("clip.wav"), "a:0"));
  EXPECT_EQ(FilesIn(), 2u);
}

TEST_F(RecordSoundTest, Mp3ThroughATemporaryWavFile) {
  auto r = Record({"--set", "AudioOutFormat=1", "--audio-output", Dir.File("sound.mp3")});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  auto probe = RunProcess({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", "stream=codec_name",
                           "-of", "csv=p=0", Dir.File("sound.mp3")});
  EXPECT_EQ(probe.Out, "mp3\n");
  EXPECT_GT(Duration(Dir.File("clip.avi"), "v:0"), 0);
  ExpectSoundFromTheSource(Duration(Dir.File("sound.mp3"), "a:0"));
  EXPECT_EQ(FilesIn(), 2u);  // the temporary WAV file is gone
}

TEST_F(RecordSoundTest, WithoutASoundServerThePictureIsStillRecorded) {
  Sound->Stop();
  auto r = Record({});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_GT(Duration(Dir.File("clip.avi"), "v:0"), 0);
  EXPECT_FALSE(std::filesystem::exists(Dir.File("clip.wav")));
}

}  // namespace
}  // namespace qc
