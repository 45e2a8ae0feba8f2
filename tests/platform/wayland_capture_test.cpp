// quillo-cli record on a private headless Wayland desktop through the screen-cast portal and
// PipeWire: a client of ours paints known colours, the AVI is decoded with ffmpeg. Also the
// restore token's second use, and the warnings when X11 capture is forced under Wayland.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/programs/wayland_painter_colours.h"
#include "support/wayland_session.h"
#include "video/avi_test_util.h"

namespace qc::test {
namespace {

using namespace std::chrono_literals;

// A small picture keeps decoding cheap; the scaler keeps each quarter's colour at its centre.
constexpr int kAviWidth = 480;
constexpr int kAviHeight = 270;
constexpr size_t kFrameBytes = static_cast<size_t>(kAviWidth) * kAviHeight * 3;

struct TPixel {
  int B, G, R;
};

TPixel PixelAt(const std::string& frames, size_t frame, int x, int y) {
  const size_t at =
      frame * kFrameBytes + (static_cast<size_t>(y) * kAviWidth + static_cast<size_t>(x)) * 3;
  return {static_cast<uint8_t>(frames[at]), static_cast<uint8_t>(frames[at + 1]),
          static_cast<uint8_t>(frames[at + 2])};
}

// Within a little of rgb (16-bit pictures keep 5 bits per channel).
bool Near(const TPixel& p, uint32_t rgb) {
  auto close = [](int a, int b) { return a - b <= 10 && b - a <= 10; };
  return close(p.R, static_cast<int>((rgb >> 16) & 0xFF)) &&
         close(p.G, static_cast<int>((rgb >> 8) & 0xFF)) &&
         close(p.B, static_cast<int>(rgb & 0xFF));
}

std::string Describe(const TPixel& p) {
  return "rgb(" + std::to_string(p.R) + "," + std::to_string(p.G) + "," + std::to_string(p.B) + ")";
}

class WaylandCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = WaylandSession::Unavailable()) GTEST_SKIP() << *why;
    if (!HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    Session = std::make_unique<WaylandSession>();
  }

  // Starts the painter and waits until its fullscreen picture is on the screen.
  std::unique_ptr<ChildProcess> StartPainter(const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv = {Session->Program("wayland_painter")};
    argv.insert(argv.end(), args.begin(), args.end());
    auto painter = Session->Start(argv, {}, true);
    const std::string want = "painted " + std::to_string(WaylandSession::kWidth) + " " +
                             std::to_string(WaylandSession::kHeight);
    for (;;) {
      auto line = painter->ReadLine(30s);
      if (!line) {
        ADD_FAILURE() << "the painter did not paint fullscreen\n" << Session->Logs();
        return nullptr;
      }
      if (*line == want) return painter;
    }
  }

  std::vector<std::string> RecordArgs(const std::string& out, const std::string& backend,
                                      double seconds, int fps = 10) {
    std::vector<std::string> args = {Session->Program("quillo-cli"),
                                     "record",
                                     "--backend",
                                     backend,
                                     "-o",
                                     out,
                                     "--set",
                                     "AviWidth=" + std::to_string(kAviWidth),
                                     "--set",
                                     "AviHeight=" + std::to_string(kAviHeight),
                                     "--set",
                                     "PixelFormat=6",
                                     "--set",
                                     "FPS=" + std::to_string(fps),
                                     "--set",
                                     "AudioEnabled=0"};
    // No length: the test stops it with SIGINT, the recorder's normal stop.
    if (seconds > 0) args.insert(args.end(), {"--seconds", std::to_string(seconds)});
    return args;
  }

  // Waits while the recorder runs until the portal's stream into it carries frames.
  bool WaitForStream(const std::function<bool()>& recorderRunning) const {
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (std::chrono::steady_clock::now() < deadline && recorderRunning()) {
      if (StreamActive()) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  // Waits while the recorder runs until file has grown by frames more frames.
  static bool WaitForFrames(const std::string& file, size_t frames,
                            const std::function<bool()>& recorderRunning) {
    auto size = [&] {
      struct stat st {};
      return ::stat(file.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : size_t{0};
    };
    const size_t want = size() + frames * kFrameBytes;
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (std::chrono::steady_clock::now() < deadline && recorderRunning()) {
      if (size() >= want) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  // True once a PipeWire link carries frames (the portal's stream into ours).
  bool StreamActive() const {
    const ProcessResult r = Session->Run({"pw-dump"});
    size_t at = 0;
    const std::string link = "\"type\": \"PipeWire:Interface:Link\"";
    while ((at = r.Out.find(link, at)) != std::string::npos) {
      const size_t next = r.Out.find("\"type\": \"PipeWire:Interface:", at + link.size());
      const size_t active = r.Out.find("\"state\": \"active\"", at);
      if (active != std::string::npos && (next == std::string::npos || active < next)) return true;
      at += link.size();
    }
    return false;
  }

  std::string TokenFile() const {
    // quillo-cli keeps its settings in $XDG_CONFIG_HOME/quillo-capture/ when its own folder is
    // not writable, as for the session's user here.
    return Session->Home() + "/../config/quillo-capture/PortalRestoreToken." +
           std::to_string(SessionUid());
  }

  uid_t SessionUid() const {
    struct stat st {};
    ::stat(Session->Home().c_str(), &st);
    return st.st_uid;
  }

  std::unique_ptr<WaylandSession> Session;
};

TEST_F(WaylandCapture, RecordsThePaintedColoursReusesTheTokenAndCutsRectangles) {
  auto painter = StartPainter();
  ASSERT_TRUE(painter);
  const std::string out = Session->Home() + "/first.avi";
  const ProcessResult first = Session->Run(RecordArgs(out, "portal", 3));
  ASSERT_EQ(first.ExitCode, 0) << first.Err << Session->Logs();
  EXPECT_EQ(first.Err.find("黒"), std::string::npos)
      << first.Err;  // no warning on the portal's picture

  std::string errors;
  const std::string frames = DecodeFrames(out, &errors);
  ASSERT_GE(frames.size(), kFrameBytes) << errors;
  const size_t last = frames.size() / kFrameBytes - 1;
  // The painter repaints every frame, so by the end the stream has long shown it.
  const struct {
    int X, Y;
    uint32_t Rgb;
  } places[] = {
      {kAviWidth / 4, kAviHeight / 4, QC_PAINT_TOP_LEFT},
      {kAviWidth * 3 / 4, kAviHeight / 4, QC_PAINT_TOP_RIGHT},
      {kAviWidth / 4, kAviHeight * 3 / 4, QC_PAINT_BOTTOM_LEFT},
      {kAviWidth * 3 / 4, kAviHeight * 3 / 4, QC_PAINT_BOTTOM_RIGHT},
  };
  for (const auto& p : places) {
    const TPixel got = PixelAt(frames, last, p.X, p.Y);
    EXPECT_TRUE(Near(got, p.Rgb)) << "at " << p.X << "," << p.Y << ": " << Describe(got);
  }

  // The token Start gave is kept for the user alone, and handed to the next SelectSources.
  const std::string tokenFile = TokenFile();
  struct stat st {};
  ASSERT_EQ(::lstat(tokenFile.c_str(), &st), 0) << tokenFile;
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string token = ReadFileBytes(tokenFile);
  while (!token.empty() && token.back() == '\n') token.pop_back();
  ASSERT_FALSE(token.empty());

  auto monitor = Session->Start(
      {"dbus-monitor", "--session",
       "type='method_call',interface='org.freedesktop.portal.ScreenCast',member='SelectSources'"},
      {}, true);
  ASSERT_TRUE(monitor->ReadLine(20s)) << "dbus-monitor did not start";  // it announces itself
  const ProcessResult second =
      Session->Run(RecordArgs(Session->Home() + "/second.avi", "portal", 1));
  ASSERT_EQ(second.ExitCode, 0) << second.Err;
  bool passed = false;
  while (!passed) {
    auto line = monitor->ReadLine(10s);
    if (!line) break;
    passed = line->find(token) != std::string::npos;
  }
  EXPECT_TRUE(passed) << "the second recording did not pass the restore token " << token;

  // A custom source rectangle applies inside the portal's picture: the top-right quarter alone.
  const std::string quarter = Session->Home() + "/quarter.avi";
  std::vector<std::string> args = RecordArgs(quarter, "portal", 1);
  for (const char* kv : {"SourceTransferAreaType=1", "SourceX=960", "SourceY=0", "SourceWidth=960",
                         "SourceHeight=540", "DestTransferAreaType=0"}) {
    args.insert(args.end(), {"--set", kv});
  }
  const ProcessResult third = Session->Run(args);
  ASSERT_EQ(third.ExitCode, 0) << third.Err;
  const std::string cut = DecodeFrames(quarter, &errors);
  ASSERT_GE(cut.size(), kFrameBytes) << errors;
  const size_t lastCut = cut.size() / kFrameBytes - 1;
  for (const auto& p : places) {
    const TPixel got = PixelAt(cut, lastCut, p.X, p.Y);
    EXPECT_TRUE(Near(got, QC_PAINT_TOP_RIGHT))
        << "at " << p.X << "," << p.Y << ": " << Describe(got);
  }
}

TEST_F(WaylandCapture, StillScreenGivesTheSamePictureEveryFrame) {
  auto painter = StartPainter();
  ASSERT_TRUE(painter);
  const std::string out = Session->Home() + "/still.avi";
  auto recorder = Session->Start(RecordArgs(out, "portal", 0));
  auto running = [&] { return recorder->Running(); };
  ASSERT_TRUE(WaitForStream(running)) << Session->Logs();
  // One last picture; from now on the compositor has nothing new to send.
  ::kill(painter->Pid(), SIGUSR1);
  auto line = painter->ReadLine(60s);
  ASSERT_TRUE(line && *line == "painted second");
  // Ticks pass with nothing new from the compositor; each must still write a frame.
  ASSERT_TRUE(WaitForFrames(out, 10, running));
  ::kill(recorder->Pid(), SIGINT);
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  while (recorder->Running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(50ms);
  ASSERT_FALSE(recorder->Running());

  std::string errors;
  const std::string frames = DecodeFrames(out, &errors);
  ASSERT_GE(frames.size(), kFrameBytes) << errors;
  const size_t count = frames.size() / kFrameBytes;
  size_t firstStill = count;
  for (size_t i = 0; i < count && firstStill == count; ++i) {
    if (Near(PixelAt(frames, i, kAviWidth / 2, kAviHeight / 2), QC_PAINT_SECOND)) firstStill = i;
  }
  ASSERT_LT(firstStill, count) << "the still picture never reached the recording";
  // Every tick after it wrote a frame, each the same picture.
  const std::string still = frames.substr(firstStill * kFrameBytes, kFrameBytes);
  for (size_t i = firstStill + 1; i < count; ++i) {
    ASSERT_EQ(frames.compare(i * kFrameBytes, kFrameBytes, still), 0)
        << "frame " << i << " of " << count;
  }
  EXPECT_GE(count - firstStill, 5u) << "frames after the screen went still";
}

TEST_F(WaylandCapture, PortalEndingTheStreamIsSaid) {
  auto painter = StartPainter();
  ASSERT_TRUE(painter);
  ProcessResult r;
  std::atomic<bool> done{false};
  const std::string out = Session->Home() + "/ended.avi";
  const std::vector<std::string> args = RecordArgs(out, "portal", 0);  // copies the program here
  std::thread recorder([&] {
    r = Session->Run(args);
    done = true;
  });
  auto running = [&] { return !done; };
  const bool active = WaitForStream(running);
  // The portal backend going away ends its PipeWire stream, as a user's "stop sharing" does.
  for (pid_t pid : Session->ProcessesNamed("xdg-desktop-portal-wlr")) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
    std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (cmdline.find("xdg-desktop-portal-wlr") != std::string::npos) ::kill(pid, SIGKILL);
  }
  const bool wentOn = active && WaitForFrames(out, 5, running);
  for (pid_t pid : Session->ProcessesNamed("quillo-cli")) ::kill(pid, SIGINT);
  recorder.join();
  ASSERT_TRUE(active) << r.Err << Session->Logs();
  EXPECT_TRUE(wentOn) << r.Err;
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_NE(r.Err.find("画面の共有が終了しました"), std::string::npos) << r.Err;
}

TEST_F(WaylandCapture, X11CaptureUnderWaylandIsWarnedAbout) {
  const std::string display = Session->XWaylandDisplay();
  auto painter = StartPainter();
  ASSERT_TRUE(painter);
  // 30 frames are judged before the black-picture warning: give it 2 s at 30 fps.
  const ProcessResult r =
      Session->Run(RecordArgs(Session->Home() + "/x11.avi", "x11", 2, 30), {"DISPLAY=" + display});
  EXPECT_NE(r.Err.find("Wayland のセッションで X11 からキャプチャしています"), std::string::npos)
      << r.Err;
  EXPECT_NE(r.Err.find("録画の最初のフレームがすべて黒です"), std::string::npos) << r.Err;
}

}  // namespace
}  // namespace qc::test
