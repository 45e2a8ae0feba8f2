// quillo-cli record with sound: the AVI and the sound file (WAV, or MP3 through a temporary WAV
// file that is gone afterwards) both exist, and their lengths agree.

#include <gtest/gtest.h>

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
    return RunProcess(argv, env);
  }
  size_t FilesIn() const { return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(Dir.Path()), {})); }

  test::TempDir Dir;
  std::unique_ptr<test::XvfbServer> Display;
  std::unique_ptr<test::PulseServer> Sound;
};

TEST_F(RecordSoundTest, WavBesideTheVideo) {
  auto r = Record({});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  const double video = Duration(Dir.File("clip.avi"), "v:0");
  const double audio = Duration(Dir.File("clip.wav"), "a:0");
  EXPECT_GT(video, 1.2);
  EXPECT_NEAR(audio, video, 0.3) << r.Err;
  EXPECT_EQ(FilesIn(), 2u);
}

TEST_F(RecordSoundTest, Mp3ThroughATemporaryWavFile) {
  auto r = Record({"--set", "AudioOutFormat=1", "--audio-output", Dir.File("sound.mp3")});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  auto probe = RunProcess({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", "stream=codec_name",
                           "-of", "csv=p=0", Dir.File("sound.mp3")});
  EXPECT_EQ(probe.Out, "mp3\n");
  EXPECT_NEAR(Duration(Dir.File("sound.mp3"), "a:0"), Duration(Dir.File("clip.avi"), "v:0"), 0.3) << r.Err;
  EXPECT_EQ(FilesIn(), 2u);  // the temporary WAV file is gone
}

TEST_F(RecordSoundTest, WithoutASoundServerThePictureIsStillRecorded) {
  Sound->Stop();
  auto r = Record({});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_GT(Duration(Dir.File("clip.avi"), "v:0"), 1.2);
  EXPECT_FALSE(std::filesystem::exists(Dir.File("clip.wav")));
}

}  // namespace
}  // namespace qc
