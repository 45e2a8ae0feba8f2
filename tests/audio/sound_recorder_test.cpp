// The recording's sound steps against a private sound server: the device list and the check
// before capture, the default source without a device, a cancelled preparation, links swapped
// in at the sound files' names, and failures that say how much sound was kept.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/au_test_source.h"
#include "audio/dx_audio_in.h"
#include "audio/sound_recorder.h"
#include "support/pulse_server.h"
#include "support/temp_dir.h"

namespace qc {
namespace {

using test::PulseServer;
using test::PumpUntil;
using test::ReadFileBytes;
using test::TempDir;
using test::U32At;
namespace fs = std::filesystem;

// Registering at static initialisation puts the environment in place before any test in this file
// runs; the pointer is kept only so that the call is made.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new test::MainThreadEnvironment);

// Sound is on with no device name and number -1, so the server's default source is used; 16-bit
// mono at 44100 Hz is 88200 bytes a second, which the size and seconds arithmetic below relies on.
// Format 0 gives a WAV file and 1 an MP3.
TCaptureSetting SoundSetting(const std::string& out, uint8_t format) {
  TCaptureSetting s;
  s.AudioEnabled = true;
  s.AudioInDeviceName.clear();
  s.AudioInDeviceNumber = -1;
  s.AudioInFreq = 44100;
  s.AudioInQubit = 16;
  s.AudioInChannels = 1;
  s.AudioOutFormat = format;
  s.AudioOutFileName = out;
  return s;
}

// Sorted, so that comparisons with the expected lists do not depend on the order in which the
// directory is read.
std::vector<std::string> Names(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.Path()))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Returns 0 when the size cannot be read, so a file that does not exist yet looks empty while
// polling instead of throwing.
uint64_t SizeOf(const std::string& name) {
  std::error_code error;
  const auto size = fs::file_size(name, error);
  return error ? 0 : size;
}

// The temporary WAV file of an MP3 recording in dir, or "".
std::string TemporaryWav(const TempDir& dir) {
  // Needs "temp" at the start, ".wav" at the end and at least one character between them:
  // "tempA.wav" (9 characters) matches, "temp.wav" (8) does not. The first match in sorted order
  // wins.
  for (const auto& name : Names(dir))
    if (name.rfind("temp", 0) == 0 && name.size() > 8 && name.substr(name.size() - 4) == ".wav")
      return dir.File(name);
  return {};
}

// Waits until the recording's WAV file holds at least Seconds of the setting's sound.
bool WaitForSound(const std::function<std::string()>& file, double seconds) {
  // 44 header bytes plus 88200 bytes a second; for 0.5 s that is 44 + 44100 = 44144, and the file
  // must grow past it. The name is fetched on each poll, so it may change while waiting.
  const double bytes = 44 + seconds * 44100 * 2;
  return PumpUntil([&] { return SizeOf(file()) > bytes; }, std::chrono::seconds(30));
}

TEST(SoundDevices, EachSourceOnceDefaultFirstAndMarked) {
  PulseServer server({}, true);
  TDXAudioIn in;
  std::vector<std::string> names;
  for (int32_t i = 0; i < in.CaptureDeviceCount(); ++i) names.push_back(in.CaptureDeviceName(i));
  // Three entries, with the default first and marked "[既定] ". Each count below is exactly 1, so
  // the default source is not listed a second time without the mark.
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], "[既定] Sine source at 1000 Hz");
  EXPECT_EQ(std::count(names.begin(), names.end(), "Monitor of Null Output"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), PulseServer::kToneDescription), 1);
  EXPECT_EQ(std::count_if(names.begin(), names.end(),
                          [](const std::string& name) {
                            return name.find("Sine source") != std::string::npos;
                          }),
            1);
}

TEST(SoundDevices, WhichEntryASettingMeans) {
  const std::vector<std::string> names = {"[既定] Sine", "Monitor", "Tone"};
  struct Case {
    std::string Name;
    int32_t Number, Want;
  } cases[] = {
      {"", -1, 0},
      {"", 0, 0},
      {"", 2, 2},
      {"", 3, -1},
      {"Tone", -1, 2},
      {"Tone", 0, 2},
      {"Monitor", 7, 1},
      {"[既定] Sine", 2, 0},
      {"Sine", 1, 0},         // stored before the default was marked
      {"[既定] Tone", 0, 2},  // stored while another source was the default
      {"Gone", 0, -1},
      {"[既定] Gone", 0, -1},
  };
  // Judging by these cases, a name that is found wins over any number ("Monitor", 7 gives 1), and
  // the "[既定] " mark is ignored on either side. An empty name falls back to the number, with -1
  // meaning entry 0. A number past the list (3) or an unknown name gives -1.
  for (const auto& c : cases)
    EXPECT_EQ(FindCaptureDevice(names, c.Name, c.Number), c.Want) << c.Name << " / " << c.Number;
  EXPECT_EQ(FindCaptureDevice({}, "", -1), -1);
}

TEST(SoundDevices, AMissingDeviceIsReportedBeforeCapture) {
  PulseServer server;
  TSoundRecorder recorder;
  TCaptureSetting s = SoundSetting("/tmp/unused.wav", 0);
  // An empty message means the setting can be used. A missing name is quoted in 「」, a bad number
  // is shown, and with sound off nothing is checked, even with the bad number 5.
  EXPECT_EQ(recorder.CheckSetting(s), "");
  s.AudioInDeviceName = "Sine source at 1000 Hz";
  EXPECT_EQ(recorder.CheckSetting(s), "");
  s.AudioInDeviceName = "Gone away";
  EXPECT_NE(recorder.CheckSetting(s).find("「Gone away」"), std::string::npos)
      << recorder.CheckSetting(s);
  s.AudioInDeviceName.clear();
  s.AudioInDeviceNumber = 5;
  EXPECT_NE(recorder.CheckSetting(s).find("5"), std::string::npos);
  s.AudioEnabled = false;
  EXPECT_EQ(recorder.CheckSetting(s), "");
}

class SoundRecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tone source is made the default so that a recording without a device hears the tone; the
    // peak check below tells it apart from silence.
    ASSERT_EQ(Server.Pactl({"set-default-source", PulseServer::kToneSource}).ExitCode, 0);
  }
  PulseServer Server{{}, true};
  TempDir Dir;
};

TEST_F(SoundRecorderTest, WithoutADeviceTheDefaultSourceIsRecorded) {
  TSoundRecorder recorder;
  TCaptureSetting s = SoundSetting(Dir.File("a.wav"), 0);
  TCaptureSetting record = s;
  ASSERT_EQ(recorder.CheckSetting(s), "");
  // The setting is armed into a copy; AudioEnabled staying true shows that the arming kept sound
  // on.
  recorder.Arm(record, s);
  ASSERT_TRUE(record.AudioEnabled);
  recorder.Start(record);
  ASSERT_TRUE(WaitForSound([&] { return Dir.File("a.wav"); }, 0.5));
  recorder.Stop(record);
  EXPECT_EQ(recorder.Finish(record), "");
  const std::string f = ReadFileBytes(Dir.File("a.wav"));
  // Bytes 40..43 of the 44-byte header hold the data size, which must match what follows the
  // header.
  EXPECT_EQ(U32At(f, 40), f.size() - 44);
  // The tone, not silence.
  int peak = 0;
  // Reads little-endian 16-bit samples after the header.
  for (size_t i = 44; i + 1 < f.size(); i += 2)
    peak = std::max(peak, std::abs(static_cast<int16_t>(static_cast<uint8_t>(f[i]) |
                                                        (static_cast<uint8_t>(f[i + 1]) << 8))));
  EXPECT_GT(peak, 8000);
  EXPECT_EQ(Names(Dir), std::vector<std::string>{"a.wav"});
}

// Record prepares, the user cancels: every file is as it was, nothing is added.
TEST_F(SoundRecorderTest, ACancelledPreparationLeavesEveryFileAsItWas) {
  // Both formats are covered: Arm must create nothing next to the old file, and Discard must leave
  // the old bytes untouched.
  for (uint8_t format : {uint8_t{0}, uint8_t{1}}) {
    SCOPED_TRACE(format);
    const std::string out = Dir.File(format == 0 ? "old.wav" : "old.mp3");
    test::WriteFileBytes(out, "the previous recording");
    {
      TSoundRecorder recorder;
      TCaptureSetting s = SoundSetting(out, format);
      TCaptureSetting record = s;
      recorder.Arm(record, s);
      ASSERT_TRUE(record.AudioEnabled);
      EXPECT_EQ(Names(Dir), std::vector<std::string>{fs::path(out).filename().string()});
      recorder.Discard(record);
      EXPECT_EQ(Names(Dir), std::vector<std::string>{fs::path(out).filename().string()});
    }
    EXPECT_EQ(ReadFileBytes(out), "the previous recording");
    fs::remove(out);
  }
}

// A local user who can write to the output folder puts links at the temporary WAV file's name,
// before capture and while it runs: the sound never goes through them.
TEST_F(SoundRecorderTest, LinksAtTheTemporaryNameAreNeverFollowed) {
  TempDir elsewhere;
  const std::string victim = elsewhere.File("victim.dat");
  test::WriteFileBytes(victim, "must stay as it is");
  // The link is made under another name and renamed over the temporary WAV in one step, so the
  // recorder never sees a missing file. It returns false when no temporary file exists yet.
  auto swapForLink = [&] {
    const std::string temp = TemporaryWav(Dir);
    if (temp.empty()) return false;
    fs::create_symlink(victim, Dir.File("link.tmp"));
    fs::rename(Dir.File("link.tmp"), temp);
    return true;
  };
  TSoundRecorder recorder;
  TCaptureSetting s = SoundSetting(Dir.File("sound.mp3"), 1);
  TCaptureSetting record = s;
  recorder.Arm(record, s);
  swapForLink();  // whatever is there already
  recorder.Start(record);
  std::string temp = TemporaryWav(Dir);
  ASSERT_FALSE(temp.empty());
  struct stat st {};
  // lstat, not stat, so that a link at that name would show as a link rather than as the file it
  // points to.
  ASSERT_EQ(::lstat(temp.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // The group and other permission bits must all be clear.
  EXPECT_EQ(st.st_mode & 077, 0u);  // nobody else may read the sound on its way
  ASSERT_TRUE(WaitForSound([&] { return temp; }, 0.5));
  ASSERT_TRUE(swapForLink());
  recorder.Stop(record);
  EXPECT_EQ(recorder.Finish(record), "");
  EXPECT_EQ(ReadFileBytes(victim), "must stay as it is");
  EXPECT_GT(SizeOf(Dir.File("sound.mp3")), 2000u);
}

TEST_F(SoundRecorderTest, ASoundThatEndsEarlyIsReportedWithWhatWasKept) {
  TSoundRecorder recorder;
  TCaptureSetting s = SoundSetting(Dir.File("cut.wav"), 0);
  TCaptureSetting record = s;
  recorder.Arm(record, s);
  recorder.Start(record);
  ASSERT_TRUE(WaitForSound([&] { return Dir.File("cut.wav"); }, 0.5));
  // Stopping the server ends the source mid-capture. The recorder must notice this by itself
  // (IsRecording turns false) before Stop and Finish are called.
  Server.Stop();
  ASSERT_TRUE(PumpUntil([&] { return !recorder.IsRecording(); }, std::chrono::seconds(30)));
  recorder.Stop(record);
  const std::string message = recorder.Finish(record);
  const std::string f = ReadFileBytes(Dir.File("cut.wav"));
  EXPECT_EQ(U32At(f, 40), f.size() - 44);
  char seconds[32];
  // The data bytes over 88200 give the seconds kept, printed as the message is expected to print
  // them, e.g. 44100 bytes gives "0.50 秒".
  std::snprintf(seconds, sizeof seconds, "%.2f 秒", (f.size() - 44) / (44100.0 * 2));
  EXPECT_NE(message.find(Dir.File("cut.wav")), std::string::npos) << message;
  EXPECT_NE(message.find(seconds), std::string::npos) << message << " / " << seconds;
}

// A disk that fills up (a file size limit, lowered for this test only; the sound client
// library cannot run in a forked child): the WAV file keeps what fitted, in whole frames with a
// header that says so, and the message says how much that is.
TEST_F(SoundRecorderTest, AFullDiskIsReportedWithWhatWasKept) {
  constexpr rlim_t kLimit = 60000;
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
  // process.
  const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails
  struct TRestore {
    rlimit Limit;
    decltype(oldHandler) Handler;
    // Runs on any exit from the test, including a failed ASSERT, so the limit and the handler
    // never outlive it.
    ~TRestore() {
      ::setrlimit(RLIMIT_FSIZE, &Limit);
      ::signal(SIGXFSZ, Handler);
    }
  } restore{before, oldHandler};
  // Only the soft limit is lowered; the hard limit stays, so the restore can raise it again.
  rlimit lowered{kLimit, before.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0);

  TSoundRecorder recorder;
  TCaptureSetting s = SoundSetting(Dir.File("full.wav"), 0);
  TCaptureSetting record = s;
  recorder.Arm(record, s);
  recorder.Start(record);
  ASSERT_TRUE(PumpUntil([&] { return SizeOf(Dir.File("full.wav")) > 0 && !recorder.IsRecording(); },
                        std::chrono::seconds(30)));
  recorder.Stop(record);
  const std::string message = recorder.Finish(record);
  const std::string f = ReadFileBytes(Dir.File("full.wav"));
  // Whole 2-byte frames that fit under the limit: (60000 - 44) / 2 * 2 = 59956 data bytes, 60000
  // in all, about "0.68 秒".
  EXPECT_EQ(f.size(), 44 + (kLimit - 44) / 2 * 2);
  EXPECT_EQ(U32At(f, 40), f.size() - 44);
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.2f 秒", (f.size() - 44) / (44100.0 * 2));
  EXPECT_NE(message.find("音声の録音に失敗しました"), std::string::npos) << message;
  EXPECT_NE(message.find(Dir.File("full.wav")), std::string::npos) << message;
  EXPECT_NE(message.find(seconds), std::string::npos) << message << " / " << seconds;
}

TEST_F(SoundRecorderTest, AnMp3ThatCannotBeMadeKeepsAndNamesTheWav) {
  ::setenv("QC_LAME_LIBRARY", "/nonexistent/libmp3lame.so.0", 1);
  struct TRestore {
    ~TRestore() { ::unsetenv("QC_LAME_LIBRARY"); }
  } restore;
  test::WriteFileBytes(Dir.File("sound.mp3"), "the previous recording");
  TSoundRecorder recorder;
  TCaptureSetting s = SoundSetting(Dir.File("sound.mp3"), 1);
  TCaptureSetting record = s;
  recorder.Arm(record, s);
  recorder.Start(record);
  const std::string temp = TemporaryWav(Dir);
  ASSERT_FALSE(temp.empty());
  ASSERT_TRUE(WaitForSound([&] { return temp; }, 0.5));
  recorder.Stop(record);
  const std::string message = recorder.Finish(record);
  EXPECT_NE(message.find("MP3"), std::string::npos) << message;
  EXPECT_NE(message.find(temp), std::string::npos) << message;
  const std::string f = ReadFileBytes(temp);
  EXPECT_GT(f.size(), 44 + 0.5 * 44100 * 2);
  EXPECT_EQ(U32At(f, 40), f.size() - 44);
  // The previous MP3 is left as it was, and the temporary WAV named in the message is the only
  // file added.
  EXPECT_EQ(ReadFileBytes(Dir.File("sound.mp3")), "the previous recording");
  EXPECT_EQ(Names(Dir),
            (std::vector<std::string>{"sound.mp3", fs::path(temp).filename().string()}));
}

}  // namespace
}  // namespace qc
