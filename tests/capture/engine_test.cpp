// The capture engine with a picture source of the test's own and a clock it controls: states and
// transitions, pacing, the full store, cancelling, the memory server's end.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <thread>

#include "capture/capture_engine.h"
#include "capture/capture_geometry.h"
#include "capture/capture_thread.h"
#include "capture/engine_state.h"
#include "channel/shared_memory_stream.h"
#include "core/main_thread.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "video/codec_chooser.h"

namespace qc {
namespace {

// A screen of one colour per quadrant, and a record of when each picture was taken.
class FakeSource : public platform::TCaptureSource {
 public:
  FakeSource(int w, int h) : Pixels(static_cast<size_t>(w) * h * 4) {
    Area.Width = w;
    Area.Height = h;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t* p = &Pixels[(static_cast<size_t>(y) * w + x) * 4];
        p[0] = x < w / 2 ? 0 : 255;   // blue
        p[1] = y < h / 2 ? 0 : 255;   // green
        p[2] = 200;                   // red
      }
  }
  std::optional<platform::TPictureView> Grab(const platform::TRect& r) override {
    if (OnGrab) OnGrab();
    ++Grabs;
    return platform::TPictureView{&Pixels[(static_cast<size_t>(r.Top) * Area.Width + r.Left) * 4], Area.Width * 4,
                                  r.Width, r.Height};
  }
  bool UsesShm() const override { return false; }

  std::vector<uint8_t> Pixels;
  std::atomic<int> Grabs{0};
  std::function<void()> OnGrab;
};

// What the window would see.
class FakeHost : public IEngineHost {
 public:
  void ShowMessage(const std::string& text) override { Messages.push_back(text); }
  void ShowStatus(const std::string& text) override { Statuses.push_back(text); }
  void StoreFullStop() override {
    ++StoreFull;
    if (IsCapturing()) StopRecording(true);
  }
  void CaptureThreadTerminate() override { ++Terminated; }
  void FrameWriteFailed() override { ++WriteFailed; }

  std::vector<std::string> Messages, Statuses;
  int StoreFull = 0, Terminated = 0, WriteFailed = 0;
};

// A clock that moves only when the capture thread sleeps (or a test makes it jump).
struct FakeClock {
  std::atomic<uint32_t> Now{0};
  TEngineClock Clock() {
    return TEngineClock{[this] { return Now.load(); },
                        [this](uint32_t ms) {
                          Now += ms;
                          std::this_thread::yield();
                        }};
  }
};

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitMainThread();
    InitProgramFolder(Dir.Path().string() + "/");
    SetMemoryStatusSource([this] { return Memory.load(); });
    SetCaptureSourceFactory([this](TCaptureSetting& s) -> std::unique_ptr<platform::TCaptureSource> {
      TCaptureSourceFacts facts;
      facts.ScreenWidth = 64;
      facts.ScreenHeight = 48;
      PlanCaptureSource(s, facts);
      auto src = std::make_unique<FakeSource>(64, 48);
      Source = src.get();
      if (OnGrab) src->OnGrab = OnGrab;
      return src;
    });
    InitCaptureEngine(&Host, &Chooser);
  }
  void TearDown() override {
    engine::BeforeEachTake = nullptr;
    DoneCaptureEngine();
    SetEngineClock({});
    SetCaptureSourceFactory({});
    SetMemoryStatusSource({});
  }

  TCaptureSetting Setting() {
    TCaptureSetting s = MainWindowDefaults();
    s.AviWidth = 64;
    s.AviHeight = 48;
    s.PixelFormat = 6;
    s.DestTransferAreaType = 0;
    s.AviFileName = Dir.File("out.avi");
    return s;
  }
  // A small recording whose frames wait in the memory server (1 % of 64 MiB: 72 frames).
  TCaptureSetting ServerSetting() {
    TCaptureSetting s = Setting();
    s.StowholdEnabled = true;
    s.StowholdSize = 1;
    Memory = 64ull << 20;
    return s;
  }
  // Runs the main thread's steps until the capture thread has reported its end.
  void WaitForEnd() {
    ServeWhileNot([&] { return Host.Terminated > 0; });
  }
  int FramesInFile() {
    auto r = test::RunProcess({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                               "stream=nb_read_frames", "-of", "default=nw=1:nk=1", Dir.File("out.avi")});
    return r.ExitCode == 0 ? std::atoi(r.Out.c_str()) : -1;
  }

  test::TempDir Dir;
  FakeHost Host;
  TFixedCodecChooser Chooser{TCodecOptions{"raw", -1, 0, 0, 0}};
  std::atomic<uint64_t> Memory{uint64_t{1} << 30};
  FakeSource* Source = nullptr;
  std::function<void()> OnGrab;
};

TEST(FrameCapacity, BudgetDividedByFrameSize) {
  EXPECT_EQ(ComputeFrameCapacity(1073741824ull, false, 90, 589878), 1638u);
  EXPECT_EQ(ComputeFrameCapacity(8589934592ull, true, 50, 589878), 7281u);
  EXPECT_EQ(ComputeFrameCapacity(500000, false, 90, 589878), 0u);
  EXPECT_EQ(ComputeFrameCapacity(0, true, 100, 589878), 0u);
}

TEST_F(EngineTest, PrepareAndCancelWaiting) {
  Memory = 1073741824ull;
  test::WriteFileBytes(Dir.File("out.avi"), "the previous recording");
  TCaptureSetting s = Setting();
  s.AviWidth = 512;
  s.AviHeight = 384;
  EXPECT_EQ(PrepareRecording(s), 1638u);
  EXPECT_TRUE(RecordingPrepared());
  EXPECT_FALSE(IsCapturing());
  CancelCapture();  // nothing running: nothing happens
  EXPECT_TRUE(Host.Messages.empty());
  CancelWaiting();
  EXPECT_FALSE(RecordingPrepared());
  ASSERT_EQ(Host.Messages, std::vector<std::string>{"待機状態がキャンセルされました。"});
  CancelWaiting();  // nothing prepared any more
  EXPECT_EQ(Host.Messages.size(), 1u);
  // The user's file is as it was, and the prepared one is gone.
  EXPECT_EQ(test::ReadFileBytes(Dir.File("out.avi")), "the previous recording");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir.Path()), {}), 1);
}

// Nothing the user has is replaced until capture starts: not by a cancelled codec choice, not by
// a preparation that is followed by another, and the started one takes the file's name.
TEST_F(EngineTest, TheUsersFileIsReplacedOnlyWhenCaptureStarts) {
  test::WriteFileBytes(Dir.File("out.avi"), "the previous recording");
  const auto filesInDir = [&] { return std::distance(std::filesystem::directory_iterator(Dir.Path()), {}); };
  {
    TFixedCodecChooser cancelling = TFixedCodecChooser::Cancelling();
    DoneCaptureEngine();
    InitCaptureEngine(&Host, &cancelling);
    EXPECT_EQ(PrepareRecording(Setting()), 0u);
    EXPECT_FALSE(RecordingPrepared());
    EXPECT_EQ(Host.Messages, std::vector<std::string>{"AVIの初期化に失敗しました。\n" + Dir.File("out.avi") +
                                                      ": the codec choice was cancelled"});
    EXPECT_EQ(test::ReadFileBytes(Dir.File("out.avi")), "the previous recording");
    EXPECT_EQ(filesInDir(), 1);
    DoneCaptureEngine();
  }
  InitCaptureEngine(&Host, &Chooser);
  ASSERT_GT(PrepareRecording(Setting()), 0u);
  ASSERT_GT(PrepareRecording(Setting()), 0u);  // prepared afresh (a hotkey that failed)
  EXPECT_EQ(test::ReadFileBytes(Dir.File("out.avi")), "the previous recording");
  EXPECT_EQ(filesInDir(), 2);  // one prepared file beside it
  FakeClock clock;
  SetEngineClock(clock.Clock());
  StartRecording();
  EXPECT_EQ(filesInDir(), 1);
  ServeWhileNot([&] { return Source && Source->Grabs >= 3; });
  StopRecording(true);
  WaitForEnd();
  StopRecording(false);
  EXPECT_EQ(FramesInFile(), static_cast<int>(RecordingProgress().FramesCaptured));

  // A missing folder says so, with the file's name.
  TCaptureSetting s = Setting();
  s.AviFileName = Dir.File("no/out.avi");
  Host.Messages.clear();
  EXPECT_EQ(PrepareRecording(s), 0u);
  EXPECT_EQ(Host.Messages, std::vector<std::string>{"AVIの初期化に失敗しました。\n" + s.AviFileName +
                                                    ": No such file or directory"});
}

TEST_F(EngineTest, NoRoomForOneFrameIsNothingPrepared) {
  Memory = 1000;
  EXPECT_EQ(PrepareRecording(Setting()), 0u);
  EXPECT_FALSE(RecordingPrepared());
}

TEST_F(EngineTest, RunStopAndDrainWritesEveryFrame) {
  FakeClock clock;
  SetEngineClock(clock.Clock());
  ASSERT_GT(PrepareRecording(Setting()), 0u);
  StartRecording();
  EXPECT_TRUE(IsCapturing());
  EXPECT_FALSE(RecordingPrepared());
  ServeWhileNot([&] { return Source && Source->Grabs >= 40; });
  StopRecording(true);  // returns at once; both threads still exist
  EXPECT_TRUE(IsCapturing());
  WaitForEnd();
  StopRecording(false);
  EXPECT_FALSE(IsCapturing());
  const TRecordingProgress p = RecordingProgress();
  EXPECT_EQ(p.FramesWritten, p.FramesCaptured);
  EXPECT_EQ(FramesInFile(), static_cast<int>(p.FramesCaptured));
  EXPECT_EQ(Host.Terminated, 1);
  ASSERT_FALSE(Host.Statuses.empty());
  EXPECT_EQ(Host.Statuses.back(), "0 Frame");
  EXPECT_TRUE(Host.Messages.empty());
}

TEST_F(EngineTest, PacingTakesEveryFrameAndCatchesUpAfterAStall) {
  FakeClock clock;
  SetEngineClock(clock.Clock());
  std::vector<uint32_t> taken;  // clock at each frame (capture thread only)
  OnGrab = [&] {
    taken.push_back(clock.Now.load());
    if (taken.size() == 10) clock.Now += 2000;  // the machine stalls for 2 s
  };
  ASSERT_GT(PrepareRecording(Setting()), 0u);
  StartRecording();
  ServeWhileNot([&] { return Source && Source->Grabs >= 200; });
  StopRecording(true);
  WaitForEnd();
  StopRecording(false);
  ASSERT_GE(taken.size(), 200u);
  const double interval = 1000.0 / 30;
  int backToBack = 0;
  for (size_t k = 0; k < 200; ++k) {
    // Frame k is taken at the first look at the clock at or after k * Interval; the looks are
    // SleepTime (11 ms) apart unless frames are due.
    // (The thread adds Interval up frame by frame, so allow for rounding of that sum.)
    EXPECT_GE(taken[k] + 0.001, k * interval) << k;
    if (k > 0 && taken[k] == taken[k - 1]) {
      ++backToBack;
    } else if (k > 0 && k != 10) {  // frame 10 is the first after the stall
      EXPECT_LE(taken[k] - 11, k * interval + 0.001) << k;
    }
  }
  // After the stall about 60 frames follow without a pause, none left out.
  EXPECT_GE(backToBack, 58);
  EXPECT_LE(backToBack, 62);
}

TEST_F(EngineTest, FullStoreStopsCaptureAndEveryStoredFrameIsWritten) {
  FakeClock clock;
  SetEngineClock(clock.Clock());
  Memory = 3 * (54 + 64 * 48 * 3) * 10 / 9 + 10;  // room for exactly 3 frames
  std::mutex gateLock;
  std::condition_variable gateOpen;
  bool open = false;
  engine::BeforeEachTake = [&] {
    std::unique_lock lock(gateLock);
    gateOpen.wait(lock, [&] { return open; });
  };
  ASSERT_EQ(PrepareRecording(Setting()), 3u);
  StartRecording();
  ServeWhileNot([&] { return Host.StoreFull > 0; });
  {
    std::lock_guard lock(gateLock);
    open = true;
  }
  gateOpen.notify_all();
  WaitForEnd();
  StopRecording(false);
  EXPECT_EQ(Host.StoreFull, 1);
  EXPECT_EQ(RecordingProgress().FramesCaptured, 3u);
  EXPECT_EQ(FramesInFile(), 3);
}

TEST_F(EngineTest, CancelDuringCaptureDropsStoredFramesWithoutTheEndHandler) {
  FakeClock clock;
  SetEngineClock(clock.Clock());
  std::atomic<bool> hold{true};
  engine::BeforeEachTake = [&] {
    while (hold) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  ASSERT_GT(PrepareRecording(Setting()), 0u);
  StartRecording();
  ServeWhileNot([&] { return Source && Source->Grabs >= 20; });
  hold = false;
  CancelCapture();
  EXPECT_FALSE(IsCapturing());
  EXPECT_EQ(Host.Terminated, 0);
  EXPECT_EQ(Host.Messages, std::vector<std::string>{"キャプチャがキャンセルされました。"});
  EXPECT_LT(static_cast<uint64_t>(std::max(FramesInFile(), 0)), RecordingProgress().FramesCaptured);
}

TEST_F(EngineTest, CancelWhileDrainingStillReportsTheEnd) {
  FakeClock clock;
  SetEngineClock(clock.Clock());
  std::atomic<bool> hold{true};
  engine::BeforeEachTake = [&] {
    while (hold) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  ASSERT_GT(PrepareRecording(Setting()), 0u);
  StartRecording();
  ServeWhileNot([&] { return Source && Source->Grabs >= 20; });
  StopRecording(true);
  // Give the capture thread time to leave its loop and wait for the encoder.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  ServeWhileNot([&] { return std::chrono::steady_clock::now() >= until; });
  hold = false;
  CancelCapture();
  EXPECT_EQ(Host.Terminated, 1);
  EXPECT_EQ(Host.Messages, std::vector<std::string>{"キャプチャがキャンセルされました。"});
}

TEST_F(EngineTest, MirroredUnscaledFrameIsTurnedAround) {
  FakeClock clock;
  SetEngineClock(clock.Clock());
  TCaptureSetting s = Setting();
  s.MirrorHorz = true;
  s.MirrorVert = true;
  ASSERT_GT(PrepareRecording(s), 0u);
  StartRecording();
  ServeWhileNot([&] { return Source && Source->Grabs >= 3; });
  StopRecording(true);
  WaitForEnd();
  EXPECT_EQ(CaptureSetting.DestWidth, -64);
  EXPECT_EQ(CaptureSetting.DestHeight, -48);
  StopRecording(false);
  // The top-left pixel of the video shows the source's bottom-right quadrant (blue and green on).
  auto r = test::RunProcess({"ffmpeg", "-v", "error", "-i", Dir.File("out.avi"), "-frames:v", "1", "-f", "rawvideo",
                             "-pix_fmt", "bgr24", "-"});
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  ASSERT_GE(r.Out.size(), 64u * 48 * 3);
  EXPECT_EQ(static_cast<uint8_t>(r.Out[0]), 255);
  EXPECT_EQ(static_cast<uint8_t>(r.Out[1]), 255);
  EXPECT_EQ(static_cast<uint8_t>(r.Out[2]), 200);
  const size_t last = (47 * 64 + 63) * 3;  // bottom-right shows the source's top-left
  EXPECT_EQ(static_cast<uint8_t>(r.Out[last]), 0);
  EXPECT_EQ(static_cast<uint8_t>(r.Out[last + 1]), 0);
}

TEST_F(EngineTest, MemoryServerThatDiesStopsTheRecordingWithoutStaleFrames) {
  // Real time here: at 30 frames per second the store never fills before the server dies.
  TCaptureSetting s = ServerSetting();
  ASSERT_GT(PrepareRecording(s), 0u);
  ASSERT_NE(engine::FrameStore.SharedFrameStream(), nullptr);
  const int pid = engine::FrameStore.SharedFrameStream()->ServerProcessId();
  ASSERT_GT(pid, 0);
  OnGrab = nullptr;
  StartRecording();
  ServeWhileNot([&] { return Source && Source->Grabs >= 10; });
  ::kill(pid, SIGKILL);
  WaitForEnd();  // capture stops by itself
  StopRecording(false);
  ASSERT_EQ(Host.Messages.size(), 1u) << ::testing::PrintToString(Host.Messages);
  EXPECT_EQ(Host.StoreFull, 1) << Host.Messages[0];
  const TRecordingProgress p = RecordingProgress();
  EXPECT_LE(p.FramesWritten, p.FramesCaptured);
  EXPECT_EQ(FramesInFile(), static_cast<int>(p.FramesWritten));
}

TEST_F(EngineTest, MemoryServerHoldsTheFramesOfARecording) {
  FakeClock clock;
  SetEngineClock(clock.Clock());
  TCaptureSetting s = ServerSetting();
  ASSERT_GT(PrepareRecording(s), 0u);
  StartRecording();
  ServeWhileNot([&] { return Source && Source->Grabs >= 30; });
  StopRecording(true);
  WaitForEnd();
  StopRecording(false);
  EXPECT_EQ(engine::FrameStore.SharedFrameStream(), nullptr);  // the server has been ended
  const TRecordingProgress p = RecordingProgress();
  EXPECT_EQ(p.FramesWritten, p.FramesCaptured);
  EXPECT_EQ(FramesInFile(), static_cast<int>(p.FramesCaptured));
}

}  // namespace
}  // namespace qc
