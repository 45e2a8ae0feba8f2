// quillo-cli record with sound: the AVI and the sound file (WAV, or MP3 through a temporary WAV
// file that is gone afterwards) both exist, and the sound is what the source delivered meanwhile.
// How many frames and how much sound a loaded machine lets a two-second recording take is not the
// program's to decide, so their lengths are bounded by what was delivered, not compared.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "support/process.h"
#include "support/pulse_server.h"
#include "support/sound_analysis.h"
#include "support/temp_dir.h"
#include "support/xvfb_server.h"

namespace qc {
namespace {

using test::RunProcess;

double Duration(const std::string& file, const char* stream) {
  auto r = RunProcess({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
                       "stream=duration", "-of", "csv=p=0", file});
  return r.ExitCode == 0 ? std::atof(r.Out.c_str()) : -1;
}

// A stream's length as its header counts it (strh dwLength units of Scale/Rate seconds).
double HeaderSeconds(const std::string& file, const char* stream) {
  auto r = RunProcess({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
                       "stream=nb_frames,time_base", "-of", "csv=p=0", file});
  unsigned long long units = 0, num = 0, den = 0;
  // csv order: time_base first ("1/44100"), then nb_frames
  if (r.ExitCode != 0 || std::sscanf(r.Out.c_str(), "%llu/%llu,%llu", &num, &den, &units) != 3 ||
      den == 0)
    return -1;
  return static_cast<double>(units) * static_cast<double>(num) / static_cast<double>(den);
}

class RecordSoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Display = std::make_unique<test::XvfbServer>();
    Sound = std::make_unique<test::PulseServer>(std::vector<std::string>{}, true);
  }
  test::ProcessResult Record(std::vector<std::string> extra) {
    std::vector<std::string> argv{
        test::BuiltProgram("quillo-cli"),
        "record",
        "-o",
        Dir.File("clip.avi"),
        "--seconds",
        "2",
        "--setting",
        Dir.File("none.ini"),
        "--set",
        "AudioEnabled=1",
        "--set",
        std::string("AudioInDeviceName=") + test::PulseServer::kToneDescription};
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
  size_t FilesIn() const {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(Dir.Path()), {}));
  }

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
  auto probe = RunProcess({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                           "stream=codec_name", "-of", "csv=p=0", Dir.File("sound.mp3")});
  EXPECT_EQ(probe.Out, "mp3\n");
  EXPECT_GT(Duration(Dir.File("clip.avi"), "v:0"), 0);
  ExpectSoundFromTheSource(Duration(Dir.File("sound.mp3"), "a:0"));
  EXPECT_EQ(FilesIn(), 2u);  // the temporary WAV file is gone
}

TEST_F(RecordSoundTest, WithoutASoundServerThePictureIsStillRecorded) {
  Sound->Stop();
  for (const char* inAvi : {"AudioInAvi=0", "AudioInAvi=1"}) {
    SCOPED_TRACE(inAvi);
    auto r = Record({"--set", inAvi});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_GT(Duration(Dir.File("clip.avi"), "v:0"), 0);
    EXPECT_EQ(FilesIn(), 1u) << "no sound file";
    auto probe = RunProcess({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type", "-of",
                             "csv=p=0", Dir.File("clip.avi")});
    EXPECT_EQ(probe.Out, "video\n") << "no empty sound stream";
  }
}

// With AudioInAvi the sound is the AVI file's second stream and no sound file is made. The
// stream's header counts exactly the sound written, which is the tone the source delivered.
TEST_F(RecordSoundTest, SoundInsideTheAvi) {
  struct TCase {
    const char* Format;  // AudioOutFormat
    const char* Codec;   // what ffprobe names the sound stream
  };
  for (const TCase c : {TCase{"0", "pcm_s16le"}, TCase{"1", "mp3"}}) {
    SCOPED_TRACE(c.Codec);
    std::filesystem::remove(Dir.File("clip.avi"));
    auto r = Record({"--set", "AudioInAvi=1", "--set", std::string("AudioOutFormat=") + c.Format});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_NE(r.Err.find("  dropped 0  "), std::string::npos)
        << "the status line, with its sound fields:\n"
        << r.Err;
    EXPECT_NE(r.Err.find("  overruns "), std::string::npos);
    const std::string avi = Dir.File("clip.avi");
    EXPECT_EQ(FilesIn(), 1u) << "no sound file beside the video";
    auto probe = RunProcess({"ffprobe", "-v", "error", "-show_entries",
                             "stream=codec_type,codec_name,sample_rate", "-of", "csv=p=0", avi});
    ASSERT_EQ(probe.ExitCode, 0) << probe.Err;
    EXPECT_EQ(probe.Out, std::string("rawvideo,video\n") + c.Codec + ",audio,44100\n") << probe.Err;
    EXPECT_GT(Duration(avi, "v:0"), 0);
    auto decoded = RunProcess({"ffmpeg", "-nostdin", "-v", "error", "-i", avi, "-map", "0:a:0",
                               "-f", "s16le", "-acodec", "pcm_s16le", "-ac", "1", "-"});
    ASSERT_EQ(decoded.ExitCode, 0) << decoded.Err;
    const auto samples = test::DecodePcmChannel(
        reinterpret_cast<const uint8_t*>(decoded.Out.data()), decoded.Out.size(), 16, 1);
    const double seconds = static_cast<double>(samples.size()) / 44100;
    ExpectSoundFromTheSource(seconds);
    EXPECT_NEAR(test::DominantFrequency(samples, 44100), 1000.0, 10.0);
    // The header's length (units of its time base) is the sound written (MP3: within the decoder's
    // frames of delay).
    EXPECT_NEAR(HeaderSeconds(avi, "a:0"), seconds,
                std::string(c.Codec) == "mp3" ? 2 * 1152.0 / 44100 : 1.0 / 44100);
  }
}

// Sound and picture start and end together, whatever the source's buffering: the server's sine
// source hands its sound over in 2-s bursts, the tone source in small pieces. The sound lasts as
// long as the video plays, within one frame interval, with the sound in a WAV file beside the
// video and inside it; the silence put where the source gave nothing is reported.
TEST_F(RecordSoundTest, SoundLastsAsLongAsTheVideo) {
  struct TCase {
    const char* Device;
    bool InAvi;
    bool Mp3 = false;
  };
  const double frame = 1.0 / 30;
  for (const TCase c :
       {TCase{"Sine source at 1000 Hz", false}, TCase{"Sine source at 1000 Hz", true},
        TCase{test::PulseServer::kToneDescription, false},
        TCase{test::PulseServer::kToneDescription, true},
        TCase{test::PulseServer::kToneDescription, true, true}}) {
    SCOPED_TRACE(std::string(c.Device) + (c.InAvi ? ", in the AVI" : ", WAV") +
                 (c.Mp3 ? ", MP3" : ""));
    std::filesystem::remove(Dir.File("clip.avi"));
    std::filesystem::remove(Dir.File("clip.wav"));
    auto r = Record({"--set", std::string("AudioInDeviceName=") + c.Device, "--set", "FPS=30",
                     "--set", std::string("AudioInAvi=") + (c.InAvi ? "1" : "0"), "--set",
                     std::string("AudioOutFormat=") + (c.Mp3 ? "1" : "0")});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    const std::string avi = Dir.File("clip.avi");
    const double video = HeaderSeconds(avi, "v:0");
    ASSERT_GT(video, 0.5) << r.Err;
    double sound = -1;
    if (c.InAvi) {
      sound = HeaderSeconds(avi, "a:0");
    } else {
      const test::WavData wav = test::ReadWav(Dir.File("clip.wav"));
      sound = static_cast<double>(wav.Data.size()) / (wav.Rate * wav.Channels * wav.Bits / 8);
    }
    EXPECT_NEAR(sound, video, frame) << r.Err;
    double padded = -1;
    const auto at = r.Err.find("sound padded with ");
    ASSERT_NE(at, std::string::npos) << r.Err;
    EXPECT_EQ(std::sscanf(r.Err.c_str() + at, "sound padded with %lf s of silence", &padded), 1);
    EXPECT_GE(padded, 0);
    EXPECT_LE(padded, sound);
  }
}

// A single-file recording killed midway still decodes to both streams, the sound being the tone.
TEST_F(RecordSoundTest, KilledSingleFileRecordingKeepsItsSound) {
  const std::string avi = Dir.File("clip.avi");
  std::vector<std::string> argv{
      test::BuiltProgram("quillo-cli"),
      "record",
      "-o",
      avi,
      "--seconds",
      "60",
      "--setting",
      Dir.File("none.ini"),
      "--set",
      "AudioEnabled=1",
      "--set",
      "AudioInAvi=1",
      "--set",
      std::string("AudioInDeviceName=") + test::PulseServer::kToneDescription};
  std::vector<std::string> env = Sound->Environment();
  env.push_back(Display->DisplayEnv());
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);  // ours come first and win
  std::vector<char*> a, v;
  for (auto& arg : argv) a.push_back(arg.data());
  for (auto& var : env) v.push_back(var.data());
  a.push_back(nullptr);
  v.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, a[0], &actions, nullptr, a.data(), v.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  // Killed once two seconds of tone were delivered and over a second of frames is in the file, so
  // that sound pieces have been written after frames.
  const std::uint64_t mark = Sound->ToneFrames();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline &&
         (Sound->ToneFrames() - mark < 2 * 44100 || !std::filesystem::exists(avi) ||
          std::filesystem::file_size(avi) < 20u * 1024 * 1024))
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the recording ended before it was killed";
  auto decoded = RunProcess({"ffmpeg", "-nostdin", "-v", "error", "-i", avi, "-map", "0:a:0", "-f",
                             "s16le", "-acodec", "pcm_s16le", "-ac", "1", "-"});
  ASSERT_EQ(decoded.ExitCode, 0) << decoded.Err;
  const auto samples = test::DecodePcmChannel(reinterpret_cast<const uint8_t*>(decoded.Out.data()),
                                              decoded.Out.size(), 16, 1);
  EXPECT_GE(samples.size(), 44100u / 2) << "at least one sound piece";
  EXPECT_NEAR(test::DominantFrequency(samples, 44100), 1000.0, 10.0);
  const auto frames =
      RunProcess({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                  "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", avi});
  EXPECT_GE(std::atoi(frames.Out.c_str()), 15) << frames.Out << frames.Err;
}

}  // namespace
}  // namespace qc
