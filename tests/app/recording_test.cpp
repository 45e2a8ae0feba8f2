// quillo_capture as its users run it: Record, the codec dialog, the tray, the hotkey, cancelling,
// a hotkey held by another program, closing during capture. Each test has its own display with
// a window manager (and a tray host) and its own sound server.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <memory>
#include <thread>

#include "gui_run.h"
#include "support/pulse_server.h"
#include "support/temp_dir.h"

namespace qc::test {
namespace {

using std::chrono::seconds;

const char* const kCaptureCancelled = "message: キャプチャがキャンセルされました。";
const char* const kWaitingCancelled = "message: 待機状態がキャンセルされました。";
const char* const kHotKeyFailed =
    "message: ホットキーを登録できませんでした。他のものに変更してください。";

// Places on the sound tab (client coordinates of the main window).
constexpr int kSoundTab = 2;
void EnableSound(const GuiRun& app, bool mp3) {
  app.ClickTab(kSoundTab);
  app.ClickMain(24, 323);            // 録音する
  if (mp3) app.ClickMain(346, 105);  // MP3
}

class RecordingTest : public ::testing::Test {
 protected:
  void SetUp() override { ::unsetenv("DBUS_SESSION_BUS_ADDRESS"); }

  std::unique_ptr<XvfbServer> Display;
  std::unique_ptr<PulseServer> Sound;

  void StartDesktop(bool tray) {
    XvfbOptions options;
    options.WindowManager = true;
    options.Tray = tray;
    Display = std::make_unique<XvfbServer>(options);
    Sound = std::make_unique<PulseServer>();
  }

  std::unique_ptr<GuiRun> StartApp() {
    auto app = std::make_unique<GuiRun>(*Display, Sound->Environment());
    EXPECT_TRUE(app->WaitMainWindow());
    return app;
  }

  // Record with what the window shows, accepting the codec dialog's offer.
  static void Prepare(GuiRun& app) {
    ASSERT_TRUE(app.RecordAndAcceptCodecDialog()) << app.Trace() << "log:\n" << app.Log();
  }
};

struct SoundCase {
  bool Mp3;
  const char* FileName;
};

TEST_F(RecordingTest, RecordsTwoSecondsWithSoundThroughTheHotKey) {
  StartDesktop(true);
  for (const SoundCase& c : {SoundCase{false, "Temp.wav"}, SoundCase{true, "Temp.mp3"}}) {
    SCOPED_TRACE(c.FileName);
    auto app = StartApp();
    EnableSound(*app, c.Mp3);
    Prepare(*app);
    ASSERT_TRUE(app->WaitLog("hint: 準備完了\\n最低")) << app->Log();
    EXPECT_TRUE(app->WaitLog("balloon: 準備完了\\n最低"));
    EXPECT_TRUE(GuiRun::WaitFor([&] { return !app->TrayIcon().empty(); }, seconds(10)));
    EXPECT_TRUE(
        GuiRun::WaitFor([&] { return app->MainWindow().empty(); }, seconds(10)));  // in the tray

    app->HotKey();
    ASSERT_TRUE(app->WaitLog("hint: キャプチャ中")) << app->Log();
    std::this_thread::sleep_for(seconds(2));
    app->HotKey();
    ASSERT_TRUE(app->WaitLog("balloon: スレッド終了待ち")) << app->Log();
    ASSERT_TRUE(app->WaitLog("balloon: キャプチャ終了", seconds(60))) << app->Log();
    EXPECT_TRUE(app->WaitMainWindow());
    EXPECT_EQ(app->Log().find("message: "), std::string::npos) << app->Log();

    const double video = MediaSeconds(app->File("Temp.avi"));
    EXPECT_GT(video, 1.5);
    EXPECT_LT(video, 3.5);
    const double sound = MediaSeconds(app->File(c.FileName));
    EXPECT_GT(sound, 1.0);
    EXPECT_LT(sound, 3.5);
    // No temporary WAV file is left beside the MP3 file.
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(app->File("")))) {
      const std::string name = entry.path().filename().string();
      EXPECT_FALSE(name.rfind("temp", 0) == 0 && name.ends_with(".wav")) << name;
    }
  }
}

// While capturing, the tray's tooltip shows under its hint the time since capture started and the
// file's size, refreshed once a second; the line goes when capture is over.
TEST_F(RecordingTest, TrayTooltipShowsElapsedTimeAndFileSizeWhileCapturing) {
  StartDesktop(true);
  auto app = StartApp();
  Prepare(*app);
  ASSERT_TRUE(app->WaitLog("hint: 準備完了\\n最低")) << app->Log();
  app->HotKey();
  ASSERT_TRUE(app->WaitLog("hint: キャプチャ中")) << app->Log();
  // The line is logged when it changes: a second one shows it refreshed.
  const std::string progress = "tooltip: キャプチャ中\\n0:00:";
  ASSERT_TRUE(app->WaitLog(progress, seconds(40), 2)) << app->Log();
  const std::string log = app->Log();
  const size_t line = log.rfind(progress);
  const std::string text = log.substr(line, log.find('\n', line) - line);
  EXPECT_TRUE(text.ends_with(" kB") || text.ends_with(" MB")) << text;
  app->HotKey();
  ASSERT_TRUE(app->WaitLog("balloon: キャプチャ終了", seconds(60))) << app->Log();
  EXPECT_TRUE(app->WaitLog("tooltip: スレッド終了待ち\n")) << app->Log();
}

TEST_F(RecordingTest, DoubleClickOnTheTrayCancelsPreparedAndRunningRecordings) {
  StartDesktop(true);
  auto app = StartApp();
  EnableSound(*app, false);
  WriteFileBytes(app->File("Temp.avi"), "the previous recording");
  Prepare(*app);
  ASSERT_TRUE(app->WaitLog("hint: 準備完了")) << app->Log();
  ASSERT_TRUE(app->DoubleClickTray());
  ASSERT_TRUE(app->WaitLog(kWaitingCancelled)) << app->Log();
  EXPECT_TRUE(app->WaitMainWindow());
  // The previous recording is as it was; nothing of the dropped preparation is left.
  EXPECT_EQ(ReadFileBytes(app->File("Temp.avi")), "the previous recording");
  for (const auto& entry : std::filesystem::directory_iterator(app->File(""))) {
    EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos) << entry.path();
  }

  Prepare(*app);
  ASSERT_TRUE(app->WaitLog("hint: 準備完了", seconds(40), 2)) << app->Log();
  app->HotKey();
  ASSERT_TRUE(app->WaitLog("hint: キャプチャ中")) << app->Log();
  std::this_thread::sleep_for(seconds(1));
  ASSERT_TRUE(app->DoubleClickTray());
  ASSERT_TRUE(app->WaitLog(kCaptureCancelled, seconds(30))) << app->Log();
  EXPECT_TRUE(app->WaitMainWindow());
  EXPECT_FALSE(std::filesystem::exists(app->File("Temp.wav")));  // the sound is discarded
}

TEST_F(RecordingTest, HotKeyHeldByAnotherProgramIsReported) {
  StartDesktop(true);
  auto first = StartApp();
  Prepare(*first);
  ASSERT_TRUE(first->WaitLog("hint: 準備完了")) << first->Log();

  auto second = StartApp();
  WriteFileBytes(second->File("Temp.avi"), "the previous recording");
  Prepare(*second);
  ASSERT_TRUE(second->WaitLog(kHotKeyFailed)) << second->Log();
  EXPECT_TRUE(second->WaitMainWindow());  // stays on the screen
  EXPECT_EQ(second->Log().find("hint: 準備完了"), std::string::npos);
  // A recording that could not get its hotkey never started: the previous one is kept.
  EXPECT_EQ(ReadFileBytes(second->File("Temp.avi")), "the previous recording");
}

TEST_F(RecordingTest, ClosingDuringCaptureCompletesTheFiles) {
  StartDesktop(false);  // no tray: a status window stands in
  auto app = StartApp();
  EnableSound(*app, false);
  Prepare(*app);
  ASSERT_TRUE(app->WaitLog("status-window: shown")) << app->Log();
  ASSERT_TRUE(app->WaitLog("hint: 準備完了")) << app->Log();
  app->HotKey();
  ASSERT_TRUE(app->WaitLog("hint: キャプチャ中")) << app->Log();
  std::this_thread::sleep_for(seconds(2));

  // The minimised window is brought back and closed through the window manager.
  std::string window;
  ProcessResult all = app->XDoTool(
      {"search", "--all", "--pid", std::to_string(app->Pid()), "--name", "^Quillo Capture$"});
  std::istringstream ids(all.Out);
  for (std::string id; std::getline(ids, id);) {
    if (app->XDoTool({"getwindowgeometry", id}).Out.find("572x420") != std::string::npos)
      window = id;
  }
  ASSERT_FALSE(window.empty());
  app->XDoTool({"windowactivate", "--sync", window});
  ASSERT_TRUE(app->WaitMainWindow());
  app->XDoTool({"key", "alt+F4"});
  ASSERT_TRUE(app->WaitLog("closing: ")) << app->Log();
  ASSERT_TRUE(app->WaitExit(seconds(60))) << app->Log();
  EXPECT_EQ(app->ExitCode(), 0) << app->Log();

  const double video = MediaSeconds(app->File("Temp.avi"));
  EXPECT_GT(video, 1.5);
  const double sound = MediaSeconds(app->File("Temp.wav"));
  EXPECT_GT(sound, 1.0);
}

// SIGTERM (a session ending, a service manager) during capture ends the program the way closing
// the window does: the recording is stopped and both files are complete.
TEST_F(RecordingTest, TerminationSignalDuringCaptureCompletesTheFiles) {
  StartDesktop(false);
  auto app = StartApp();
  EnableSound(*app, false);
  Prepare(*app);
  ASSERT_TRUE(app->WaitLog("hint: 準備完了")) << app->Log();
  app->HotKey();
  ASSERT_TRUE(app->WaitLog("hint: キャプチャ中")) << app->Log();
  std::this_thread::sleep_for(seconds(2));
  ASSERT_EQ(::kill(app->Pid(), SIGTERM), 0);
  ASSERT_TRUE(app->WaitLog("signal: 15")) << app->Log();
  ASSERT_TRUE(app->WaitLog("closing: ")) << app->Log();
  ASSERT_TRUE(app->WaitExit(seconds(60))) << app->Log();
  EXPECT_EQ(app->ExitCode(), 0) << app->Log();
  EXPECT_GT(MediaSeconds(app->File("Temp.avi")), 1.5);
  EXPECT_GT(MediaSeconds(app->File("Temp.wav")), 1.0);
}

// Without a recording, the signal simply ends the program.
TEST_F(RecordingTest, TerminationSignalWhileIdleEndsTheProgram) {
  StartDesktop(false);
  auto app = StartApp();
  ASSERT_EQ(::kill(app->Pid(), SIGTERM), 0);
  ASSERT_TRUE(app->WaitExit(seconds(10))) << app->Log();
  EXPECT_EQ(app->ExitCode(), 0) << app->Log();
}

}  // namespace
}  // namespace qc::test
