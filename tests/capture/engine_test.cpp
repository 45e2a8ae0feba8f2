// The recording object with a picture source of the test's own and a clock it controls: states and
// transitions, pacing, the full store, cancelling, the memory server's end, and the frames as
// they reach the file at each depth and row layout.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <thread>

#include "capture/capture_engine.h"
#include "capture/capture_geometry.h"
#include "capture/recording.h"
#include "channel/shared_memory_stream.h"
#include "core/main_thread.h"
#include "platform/capture_source.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "video/bitmap.h"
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
        p[0] = x < w / 2 ? 0 : 255;  // blue
        p[1] = y < h / 2 ? 0 : 255;  // green
        p[2] = 200;                  // red
      }
  }
  std::optional<platform::TPictureView> Grab(const platform::TRect& r) override {
    if (OnGrab) OnGrab();
    const int k = Grabs++;
    if (Gone && Gone(k)) return std::nullopt;
    if (Paint) Paint(k, Pixels);
    return platform::TPictureView{&Pixels[(static_cast<size_t>(r.Top) * Area.Width + r.Left) * 4],
                                  Area.Width * 4, r.Width, r.Height};
  }
  bool UsesShm() const override { return false; }

  std::vector<uint8_t> Pixels;
  std::atomic<int> Grabs{0};
  std::function<void()> OnGrab;
  std::function<bool(int)> Gone;                          // no picture at grab k
  std::function<void(int, std::vector<uint8_t>&)> Paint;  // repaints before grab k
};

// What the window would see.
class FakeHost : public IEngineHost {
 public:
  void ShowMessage(const std::string& text) override { Messages.push_back(text); }
  void ShowStatus(const std::string& text) override { Statuses.push_back(text); }
  void StoreFullStop() override {
    ++StoreFull;
    if (Rec && Rec->IsCapturing()) Rec->StopRecording(true);
  }
  void CaptureThreadTerminate() override { ++Terminated; }
  void FrameWriteFailed() override { ++WriteFailed; }

  std::vector<std::string> Messages, Statuses;
  int StoreFull = 0, Terminated = 0, WriteFailed = 0;
  TRecording* Rec = nullptr;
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
    Rec = MakeRecording(&Chooser);
  }
  void TearDown() override { Rec.reset(); }

  // A recording of the test's own: the fake source, the test's memory figure and clock.
  std::unique_ptr<TRecording> MakeRecording(ICodecChooser* chooser) {
    auto rec = std::make_unique<TRecording>(&Host, chooser);
    Host.Rec = rec.get();
    rec->SetMemoryStatusSource([this] { return Memory.load(); });
    rec->SetCaptureSourceFactory([this](TCaptureSetting& s, const TSayFunction&) -> TCaptureInput {
      TCaptureSourceFacts facts;
      facts.ScreenWidth = 64;
      facts.ScreenHeight = 48;
      PlanCaptureSource(s, facts);
      auto src = std::make_unique<FakeSource>(64, 48);
      if (OnGrab) src->OnGrab = OnGrab;
      src->Gone = Gone;
      src->Paint = Paint;
      Source = src.get();
      return {std::move(src), nullptr};
    });
    return rec;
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
    auto r = test::RunProcess({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                               "-show_entries", "stream=nb_read_frames", "-of", "default=nw=1:nk=1",
                               Dir.File("out.avi")});
    return r.ExitCode == 0 ? std::atoi(r.Out.c_str()) : -1;
  }

  // Records until the source has given `grabs` pictures, stops and drains.
  void Record(int grabs) {
    Rec->StartRecording();
    ServeWhileNot([&] { return Source && Source->Grabs >= grabs; });
    Rec->StopRecording(true);
    WaitForEnd();
    Rec->StopRecording(false);
  }
  // Every frame of the file, each a top-down bgr24 picture.
  std::vector<std::string> DecodedFrames(int w, int h) {
    auto r = test::RunProcess({"ffmpeg", "-v", "error", "-i", Dir.File("out.avi"), "-f", "rawvideo",
                               "-pix_fmt", "bgr24", "-"});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    std::vector<std::string> frames;
    const size_t n = static_cast<size_t>(w) * h * 3;
    for (size_t at = 0; at + n <= r.Out.size(); at += n) frames.push_back(r.Out.substr(at, n));
    return frames;
  }

  test::TempDir Dir;
  FakeHost Host;
  FakeClock Clock;
  std::unique_ptr<TRecording> Rec;
  TFixedCodecChooser Chooser{TCodecOptions{"raw", -1, 0, 0, 0}};
  std::atomic<uint64_t> Memory{uint64_t{1} << 30};
  FakeSource* Source = nullptr;
  std::function<void()> OnGrab;
  std::function<bool(int)> Gone;
  std::function<void(int, std::vector<uint8_t>&)> Paint;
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
  EXPECT_EQ(Rec->PrepareRecording(s), 1638u);
  EXPECT_TRUE(Rec->RecordingPrepared());
  EXPECT_FALSE(Rec->IsCapturing());
  Rec->CancelCapture();  // nothing running: nothing happens
  EXPECT_TRUE(Host.Messages.empty());
  Rec->CancelWaiting();
  EXPECT_FALSE(Rec->RecordingPrepared());
  ASSERT_EQ(Host.Messages, std::vector<std::string>{"待機状態がキャンセルされました。"});
  Rec->CancelWaiting();  // nothing prepared any more
  EXPECT_EQ(Host.Messages.size(), 1u);
  // The user's file is as it was, and the prepared one is gone.
  EXPECT_EQ(test::ReadFileBytes(Dir.File("out.avi")), "the previous recording");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir.Path()), {}), 1);
}

// Nothing the user has is replaced until capture starts: not by a cancelled codec choice, not by
// a preparation that is followed by another, and the started one takes the file's name.
TEST_F(EngineTest, TheUsersFileIsReplacedOnlyWhenCaptureStarts) {
  test::WriteFileBytes(Dir.File("out.avi"), "the previous recording");
  const auto filesInDir = [&] {
    return std::distance(std::filesystem::directory_iterator(Dir.Path()), {});
  };
  {
    TFixedCodecChooser cancelling = TFixedCodecChooser::Cancelling();
    Rec = MakeRecording(&cancelling);
    EXPECT_EQ(Rec->PrepareRecording(Setting()), 0u);
    EXPECT_FALSE(Rec->RecordingPrepared());
    EXPECT_EQ(Host.Messages,
              std::vector<std::string>{"AVIの初期化に失敗しました。\n" + Dir.File("out.avi") +
                                       ": the codec choice was cancelled"});
    EXPECT_EQ(test::ReadFileBytes(Dir.File("out.avi")), "the previous recording");
    EXPECT_EQ(filesInDir(), 1);
    Rec.reset();  // before the chooser goes
  }
  Rec = MakeRecording(&Chooser);
  Rec->SetClock(Clock.Clock());
  ASSERT_GT(Rec->PrepareRecording(Setting()), 0u);
  ASSERT_GT(Rec->PrepareRecording(Setting()), 0u);  // prepared afresh (a hotkey that failed)
  EXPECT_EQ(test::ReadFileBytes(Dir.File("out.avi")), "the previous recording");
  EXPECT_EQ(filesInDir(), 2);  // one prepared file beside it
  Rec->StartRecording();
  EXPECT_EQ(filesInDir(), 1);
  ServeWhileNot([&] { return Source && Source->Grabs >= 3; });
  Rec->StopRecording(true);
  WaitForEnd();
  Rec->StopRecording(false);
  EXPECT_EQ(FramesInFile(), static_cast<int>(Rec->RecordingProgress().FramesCaptured));

  // A missing folder says so, with the file's name.
  TCaptureSetting s = Setting();
  s.AviFileName = Dir.File("no/out.avi");
  Host.Messages.clear();
  EXPECT_EQ(Rec->PrepareRecording(s), 0u);
  EXPECT_EQ(Host.Messages, std::vector<std::string>{"AVIの初期化に失敗しました。\n" +
                                                    s.AviFileName + ": No such file or directory"});
}

TEST_F(EngineTest, NoRoomForOneFrameIsNothingPrepared) {
  Memory = 1000;
  EXPECT_EQ(Rec->PrepareRecording(Setting()), 0u);
  EXPECT_FALSE(Rec->RecordingPrepared());
}

TEST_F(EngineTest, RunStopAndDrainWritesEveryFrame) {
  Rec->SetClock(Clock.Clock());
  ASSERT_GT(Rec->PrepareRecording(Setting()), 0u);
  Rec->StartRecording();
  EXPECT_TRUE(Rec->IsCapturing());
  EXPECT_FALSE(Rec->RecordingPrepared());
  ServeWhileNot([&] { return Source && Source->Grabs >= 40; });
  Rec->StopRecording(true);  // returns at once; both threads still exist
  EXPECT_TRUE(Rec->IsCapturing());
  WaitForEnd();
  Rec->StopRecording(false);
  EXPECT_FALSE(Rec->IsCapturing());
  const TRecordingProgress p = Rec->RecordingProgress();
  EXPECT_EQ(p.FramesWritten, p.FramesCaptured);
  EXPECT_EQ(FramesInFile(), static_cast<int>(p.FramesCaptured));
  EXPECT_EQ(Host.Terminated, 1);
  ASSERT_FALSE(Host.Statuses.empty());
  EXPECT_EQ(Host.Statuses.back(), "0 Frame");
  EXPECT_TRUE(Host.Messages.empty());
}

TEST_F(EngineTest, PacingTakesEveryFrameAndCatchesUpAfterAStall) {
  Rec->SetClock(Clock.Clock());
  std::vector<uint32_t> taken;  // clock at each frame (capture thread only)
  OnGrab = [&] {
    taken.push_back(Clock.Now.load());
    if (taken.size() == 10) Clock.Now += 2000;  // the machine stalls for 2 s
  };
  ASSERT_GT(Rec->PrepareRecording(Setting()), 0u);
  Rec->StartRecording();
  ServeWhileNot([&] { return Source && Source->Grabs >= 200; });
  Rec->StopRecording(true);
  WaitForEnd();
  Rec->StopRecording(false);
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
  Rec->SetClock(Clock.Clock());
  Memory = 3 * (64 * 48 * 3) * 10 / 9 + 10;  // room for exactly 3 frames
  std::mutex gateLock;
  std::condition_variable gateOpen;
  bool open = false;
  Rec->SetBeforeEachTake([&] {
    std::unique_lock lock(gateLock);
    gateOpen.wait(lock, [&] { return open; });
  });
  ASSERT_EQ(Rec->PrepareRecording(Setting()), 3u);
  Rec->StartRecording();
  ServeWhileNot([&] { return Host.StoreFull > 0; });
  {
    std::lock_guard lock(gateLock);
    open = true;
  }
  gateOpen.notify_all();
  WaitForEnd();
  Rec->StopRecording(false);
  EXPECT_EQ(Host.StoreFull, 1);
  EXPECT_EQ(Rec->RecordingProgress().FramesCaptured, 3u);
  EXPECT_EQ(FramesInFile(), 3);
}

TEST_F(EngineTest, CancelDuringCaptureDropsStoredFramesWithoutTheEndHandler) {
  Rec->SetClock(Clock.Clock());
  std::atomic<bool> hold{true};
  Rec->SetBeforeEachTake([&] {
    while (hold) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  ASSERT_GT(Rec->PrepareRecording(Setting()), 0u);
  Rec->StartRecording();
  ServeWhileNot([&] { return Source && Source->Grabs >= 20; });
  hold = false;
  Rec->CancelCapture();
  EXPECT_FALSE(Rec->IsCapturing());
  EXPECT_EQ(Host.Terminated, 0);
  EXPECT_EQ(Host.Messages, std::vector<std::string>{"キャプチャがキャンセルされました。"});
  EXPECT_LT(static_cast<uint64_t>(std::max(FramesInFile(), 0)),
            Rec->RecordingProgress().FramesCaptured);
}

TEST_F(EngineTest, CancelWhileDrainingStillReportsTheEnd) {
  Rec->SetClock(Clock.Clock());
  std::atomic<bool> hold{true};
  Rec->SetBeforeEachTake([&] {
    while (hold) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  ASSERT_GT(Rec->PrepareRecording(Setting()), 0u);
  Rec->StartRecording();
  ServeWhileNot([&] { return Source && Source->Grabs >= 20; });
  Rec->StopRecording(true);
  // The capture thread has left its loop and waits for the encoder.
  ServeWhileNot([&] { return Rec->CaptureLoopLeft(); });
  hold = false;
  Rec->CancelCapture();
  EXPECT_EQ(Host.Terminated, 1);
  EXPECT_EQ(Host.Messages, std::vector<std::string>{"キャプチャがキャンセルされました。"});
}

TEST_F(EngineTest, MirroredUnscaledFrameIsTurnedAround) {
  Rec->SetClock(Clock.Clock());
  TCaptureSetting s = Setting();
  s.MirrorHorz = true;
  s.MirrorVert = true;
  ASSERT_GT(Rec->PrepareRecording(s), 0u);
  Rec->StartRecording();
  ServeWhileNot([&] { return Source && Source->Grabs >= 3; });
  Rec->StopRecording(true);
  WaitForEnd();
  // Mirroring changes how the frame is drawn, not the recording's setting.
  EXPECT_EQ(Rec->CaptureSetting().DestWidth, 64);
  EXPECT_EQ(Rec->CaptureSetting().DestHeight, 48);
  Rec->StopRecording(false);
  // The top-left pixel of the video shows the source's bottom-right quadrant (blue and green on).
  auto r = test::RunProcess({"ffmpeg", "-v", "error", "-i", Dir.File("out.avi"), "-frames:v", "1",
                             "-f", "rawvideo", "-pix_fmt", "bgr24", "-"});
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
  ASSERT_GT(Rec->PrepareRecording(s), 0u);
  ASSERT_NE(Rec->FrameStore().SharedFrameStream(), nullptr);
  const int pid = Rec->FrameStore().SharedFrameStream()->ServerProcessId();
  ASSERT_GT(pid, 0);
  OnGrab = nullptr;
  Rec->StartRecording();
  ServeWhileNot([&] { return Source && Source->Grabs >= 10; });
  ::kill(pid, SIGKILL);
  WaitForEnd();  // capture stops by itself
  Rec->StopRecording(false);
  ASSERT_EQ(Host.Messages.size(), 1u) << ::testing::PrintToString(Host.Messages);
  EXPECT_EQ(Host.StoreFull, 1) << Host.Messages[0];
  const TRecordingProgress p = Rec->RecordingProgress();
  EXPECT_LE(p.FramesWritten, p.FramesCaptured);
  EXPECT_EQ(FramesInFile(), static_cast<int>(p.FramesWritten));
}

TEST_F(EngineTest, MemoryServerHoldsTheFramesOfARecording) {
  Rec->SetClock(Clock.Clock());
  TCaptureSetting s = ServerSetting();
  ASSERT_GT(Rec->PrepareRecording(s), 0u);
  Rec->StartRecording();
  ServeWhileNot([&] { return Source && Source->Grabs >= 30; });
  Rec->StopRecording(true);
  WaitForEnd();
  Rec->StopRecording(false);
  EXPECT_EQ(Rec->FrameStore().SharedFrameStream(), nullptr);  // the server has been ended
  const TRecordingProgress p = Rec->RecordingProgress();
  EXPECT_EQ(p.FramesWritten, p.FramesCaptured);
  EXPECT_EQ(FramesInFile(), static_cast<int>(p.FramesCaptured));
}

// The colour a 24-bit source colour has in a frame of the given depth.
std::array<int, 3> AtDepth(TPixelFormat format, uint8_t b, uint8_t g, uint8_t r) {
  TBitmap one(1, 1, pf32bit);
  one.ScanLine(0)[0] = b;
  one.ScanLine(0)[1] = g;
  one.ScanLine(0)[2] = r;
  if (format != pf24bit) one.SetPixelFormat(format);
  one.SetPixelFormat(pf24bit);
  return {one.ScanLine(0)[0], one.ScanLine(0)[1], one.ScanLine(0)[2]};
}

struct LayoutCase {
  const char* Name;
  int PixelFormat;
  const char* Codec;
  bool Scaled;  // into a rectangle of half the size in the middle of the picture
};

class FrameLayoutTest : public EngineTest, public ::testing::WithParamInterface<LayoutCase> {};

// Every frame reaches the file with the source's colours at the recording's depth, whatever
// rows the store keeps them in, and what the frame does not draw is black in every frame.
TEST_P(FrameLayoutTest, FramesShowTheSourceAtTheRecordingsDepth) {
  const LayoutCase c = GetParam();
  TFixedCodecChooser chooser{TCodecOptions{c.Codec, -1, 0, 0, 0}};
  Rec = MakeRecording(&chooser);
  Rec->SetClock(Clock.Clock());
  TCaptureSetting s = Setting();
  s.PixelFormat = static_cast<uint8_t>(c.PixelFormat);
  if (c.Scaled) {
    s.DestTransferAreaType = 1;
    s.DestX = 16;
    s.DestY = 12;
    s.DestWidth = 32;
    s.DestHeight = 24;
  }
  ASSERT_GT(Rec->PrepareRecording(s), 0u);
  const bool wide = std::string(c.Codec) == "ffv1" && c.PixelFormat == pf24bit;
  EXPECT_EQ(Rec->FrameLayout().Format, wide ? pf32bit : static_cast<TPixelFormat>(c.PixelFormat));
  Record(6);
  const auto frames = DecodedFrames(64, 48);
  ASSERT_EQ(frames.size(), Rec->RecordingProgress().FramesCaptured);
  ASSERT_GE(frames.size(), 6u);
  // A point inside each quadrant of the source, where it lands in the picture.
  struct Probe {
    int X, Y;
    uint8_t B, G;
  };
  const Probe probes[] = {{8, 6, 0, 0}, {56, 6, 255, 0}, {8, 42, 0, 255}, {56, 42, 255, 255}};
  // Smoothing loses a little before the depth is reduced: a step of 5-6-5 at 16 bits.
  const int tolerance = !c.Scaled || c.PixelFormat == pf8bit ? 0 : c.PixelFormat == pf16bit ? 8 : 4;
  for (size_t f = 0; f < frames.size(); ++f) {
    const std::string& px = frames[f];
    for (const Probe& p : probes) {
      const int x = c.Scaled ? 16 + p.X / 2 : p.X, y = c.Scaled ? 12 + p.Y / 2 : p.Y;
      const auto want = AtDepth(static_cast<TPixelFormat>(c.PixelFormat), p.B, p.G, 200);
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(static_cast<uint8_t>(px[(y * 64 + x) * 3 + k]), want[k], tolerance)
            << c.Name << " frame " << f << " at " << x << "," << y << " channel " << k;
    }
    if (c.Scaled)
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(px[(2 * 64 + 2) * 3 + k], 0) << c.Name << " frame " << f;
        EXPECT_EQ(px[(45 * 64 + 61) * 3 + k], 0) << c.Name << " frame " << f;
      }
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, FrameLayoutTest,
                         ::testing::Values(LayoutCase{"raw24", pf24bit, "raw", false},
                                           LayoutCase{"ffv1_24", pf24bit, "ffv1", false},
                                           LayoutCase{"raw16", pf16bit, "raw", false},
                                           LayoutCase{"ffv1_16", pf16bit, "ffv1", false},
                                           LayoutCase{"raw8", pf8bit, "raw", false},
                                           LayoutCase{"ffv1_8", pf8bit, "ffv1", false},
                                           LayoutCase{"raw24_scaled", pf24bit, "raw", true},
                                           LayoutCase{"ffv1_24_scaled", pf24bit, "ffv1", true},
                                           LayoutCase{"raw16_scaled", pf16bit, "raw", true},
                                           LayoutCase{"raw8_scaled", pf8bit, "raw", true}),
                         [](const ::testing::TestParamInfo<LayoutCase>& p) {
                           return std::string(p.param.Name);
                         });

// A grab without a picture (a window gone) stores the previous frame again; before the first
// picture the frame is black. In the memory server's store too, where frames are drawn into the
// channel's view and written from it.
TEST_F(EngineTest, GrabWithoutAPictureRepeatsThePreviousFrame) {
  Rec->SetClock(Clock.Clock());
  Gone = [](int k) { return k == 0 || k == 5 || k == 6 || k == 9; };
  Paint = [](int k, std::vector<uint8_t>& pixels) {
    for (size_t i = 2; i < pixels.size(); i += 4) pixels[i] = static_cast<uint8_t>(10 * (k + 1));
  };
  for (const bool server : {false, true}) {
    SCOPED_TRACE(server ? "memory server" : "in-process");
    ASSERT_GT(Rec->PrepareRecording(server ? ServerSetting() : Setting()), 0u);
    Record(12);
    const auto frames = DecodedFrames(64, 48);
    ASSERT_GE(frames.size(), 12u);
    const int expectedRed[] = {0, 20, 30, 40, 50, 50, 50, 80, 90, 90, 110, 120};
    for (size_t f = 0; f < 12; ++f)
      EXPECT_EQ(static_cast<uint8_t>(frames[f][2]), expectedRed[f]) << "frame " << f;
  }
}

}  // namespace
}  // namespace qc
