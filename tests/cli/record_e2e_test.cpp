// quillo-cli record on a private X display (with a window manager, so windows have frames),
// recording a window painted in four known colours; the AVI is decoded with ffmpeg and the
// colours are looked for at the places the settings put them.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/colour_window_test.h"
#include "support/process.h"
#include "support/programs/colour_window_colours.h"
#include "support/temp_dir.h"

namespace qc {
namespace {

using test::RunProcess;

struct Rgb {
  int R, G, B;
};
Rgb FromHex(uint32_t c) {
  return {static_cast<int>(c >> 16 & 255), static_cast<int>(c >> 8 & 255),
          static_cast<int>(c & 255)};
}

struct Frame {
  int Width = 0, Height = 0;
  std::string Rgb24;
  Rgb At(int x, int y) const {
    const size_t i = (static_cast<size_t>(y) * Width + x) * 3;
    return {static_cast<uint8_t>(Rgb24[i]), static_cast<uint8_t>(Rgb24[i + 1]),
            static_cast<uint8_t>(Rgb24[i + 2])};
  }
};

// The count in quillo-cli record's closing line "quillo-cli record: N frames written to FILE", or
// -1.
int WrittenFrames(const std::string& err) {
  std::istringstream lines(err);
  int n = -1;
  for (std::string line; std::getline(lines, line);) {
    char file[2] = {};
    if (std::sscanf(line.c_str(), "quillo-cli record: %d frames written to %1s", &n, file) == 2)
      return n;
  }
  return -1;
}

// One recording: the colour window on a private display, quillo-cli record with the given
// settings.
class RecordTest : public test::ColourWindowTest {
 protected:
  // Records for seconds with the settings, returns the first frame and the frame count.
  Frame Record(std::vector<std::string> sets, bool window, double seconds = 1,
               int* frames = nullptr, std::string codec = "raw") {
    std::vector<std::string> argv{
        test::BuiltProgram("quillo-cli"), "record",  "-o",  Out(),       "--seconds",
        std::to_string(seconds),          "--codec", codec, "--setting", Dir.File("none.ini")};
    if (window) {
      argv.push_back("--window");
      argv.push_back(WindowId);
    }
    for (auto& s : sets) {
      argv.push_back("--set");
      argv.push_back(s);
    }
    const auto start = std::chrono::steady_clock::now();
    auto r = RunProcess(argv, {Display->DisplayEnv()});
    LastRunSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    auto probe = RunProcess({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                             "-show_entries", "stream=width,height,nb_frames,nb_read_frames", "-of",
                             "csv=p=0", Out()});
    EXPECT_EQ(probe.ExitCode, 0) << probe.Err;
    Frame f;
    int n = 0, inHeader = -1;
    std::sscanf(probe.Out.c_str(), "%d,%d,%d,%d", &f.Width, &f.Height, &inHeader, &n);
    if (frames) *frames = n;
    // How many frames a loaded machine lets the recorder take is not ours to say; that every
    // frame taken reaches the file, and the file says how many it holds, is.
    EXPECT_EQ(WrittenFrames(r.Err), n) << r.Err;
    EXPECT_EQ(inHeader, n);
    EXPECT_GE(n, 2);  // the second frame is the one compared below
    auto dec = RunProcess({"ffmpeg", "-v", "error", "-i", Out(), "-vf", "select=eq(n\\,1)",
                           "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    EXPECT_EQ(dec.ExitCode, 0) << dec.Err;
    f.Rgb24 = dec.Out;
    EXPECT_EQ(f.Rgb24.size(), static_cast<size_t>(f.Width) * f.Height * 3);
    return f;
  }
  std::string Out() const { return Dir.File("out.avi"); }

  static void ExpectColour(const Frame& f, int x, int y, Rgb want, int tolerance) {
    ASSERT_LT(x, f.Width);
    ASSERT_LT(y, f.Height);
    const Rgb got = f.At(x, y);
    EXPECT_NEAR(got.R, want.R, tolerance) << "at " << x << "," << y;
    EXPECT_NEAR(got.G, want.G, tolerance) << "at " << x << "," << y;
    EXPECT_NEAR(got.B, want.B, tolerance) << "at " << x << "," << y;
  }
  // The four quarters of the window, drawn at (x0, y0) with the given scale.
  static void ExpectQuarters(const Frame& f, int x0, int y0, double scale, int tolerance,
                             bool mirrored = false) {
    const int qx = static_cast<int>(kWinW / 4 * scale), qy = static_cast<int>(kWinH / 4 * scale);
    const int fx = static_cast<int>(kWinW * 3 / 4 * scale),
              fy = static_cast<int>(kWinH * 3 / 4 * scale);
    uint32_t tl = QC_COLOUR_TOP_LEFT, tr = QC_COLOUR_TOP_RIGHT, bl = QC_COLOUR_BOTTOM_LEFT,
             br = QC_COLOUR_BOTTOM_RIGHT;
    if (mirrored) {
      std::swap(tl, br);
      std::swap(tr, bl);
    }
    ExpectColour(f, x0 + qx, y0 + qy, FromHex(tl), tolerance);
    ExpectColour(f, x0 + fx, y0 + qy, FromHex(tr), tolerance);
    ExpectColour(f, x0 + qx, y0 + fy, FromHex(bl), tolerance);
    ExpectColour(f, x0 + fx, y0 + fy, FromHex(br), tolerance);
  }
  std::string Size(int w, int h) {
    return "AviWidth=" + std::to_string(w) + ";AviHeight=" + std::to_string(h);
  }

  test::TempDir Dir;
  double LastRunSeconds = 0;  // how long the last quillo-cli record ran
};

std::vector<std::string> Sets(std::initializer_list<std::string> l) { return l; }

TEST_F(RecordTest, ScreenUnscaledIsExact) {
  Frame f = Record(
      Sets({"AviWidth=1280", "AviHeight=800", "PixelFormat=6", "DestTransferAreaType=0"}), false);
  ExpectQuarters(f, Client.Left, Client.Top, 1, 0);
}

TEST_F(RecordTest, ClientAreaAtEachDepth) {
  struct Case {
    const char* Format;
    int Tolerance;
  };
  // 24 bits exact; 16 bits lose the low bits; 8 bits take the nearest colour of the palette.
  for (const Case& c : {Case{"PixelFormat=6", 0}, {"PixelFormat=5", 8}, {"PixelFormat=3", 40}}) {
    SCOPED_TRACE(c.Format);
    Frame f = Record(Sets({"AviWidth=200", "AviHeight=160", c.Format, "DestTransferAreaType=0",
                           "CaptureAreaType=1", "TargetWindow=2"}),
                     true);
    ExpectQuarters(f, 0, 0, 1, c.Tolerance);
  }
}

TEST_F(RecordTest, WholeWindowIncludesTheFrame) {
  Frame f = Record(
      Sets({"AviWidth=" + std::to_string(Whole.Width), "AviHeight=" + std::to_string(Whole.Height),
            "PixelFormat=6", "DestTransferAreaType=0", "CaptureAreaType=0", "TargetWindow=2"}),
      true);
  EXPECT_EQ(f.Width, Whole.Width);
  ExpectQuarters(f, Client.Left - Whole.Left, Client.Top - Whole.Top, 1, 0);
}

TEST_F(RecordTest, CustomRectangleTrimmingAndMirrors) {
  // A custom source rectangle of the screen: the window's top-right quarter.
  Frame a =
      Record(Sets({"AviWidth=100", "AviHeight=80", "PixelFormat=6", "DestTransferAreaType=0",
                   "SourceTransferAreaType=1", "SourceX=" + std::to_string(Client.Left + 100),
                   "SourceY=" + std::to_string(Client.Top), "SourceWidth=100", "SourceHeight=80"}),
             false);
  ExpectColour(a, 10, 10, FromHex(QC_COLOUR_TOP_RIGHT), 0);
  ExpectColour(a, 90, 70, FromHex(QC_COLOUR_TOP_RIGHT), 0);
  // Trimming: the window's place cut out of the screen.
  Frame b = Record(Sets({"AviWidth=200", "AviHeight=160", "PixelFormat=6", "DestTransferAreaType=0",
                         "CaptureAreaType=1", "TargetWindow=2", "DesktopTrimingEnabled=1"}),
                   true);
  ExpectQuarters(b, 0, 0, 1, 0);
  // Both mirrors turn the picture around.
  Frame c = Record(Sets({"AviWidth=200", "AviHeight=160", "PixelFormat=6", "DestTransferAreaType=0",
                         "CaptureAreaType=1", "TargetWindow=2", "MirrorVert=1", "MirrorHorz=1"}),
                   true);
  ExpectQuarters(c, 0, 0, 1, 0, true);
}

TEST_F(RecordTest, ScalingAndAutomaticFit) {
  // Halved with the smooth filter (16 and 24 bits) and with nearest neighbours (8 bits).
  for (const char* format : {"PixelFormat=6", "PixelFormat=3"}) {
    SCOPED_TRACE(format);
    Frame f = Record(Sets({"AviWidth=100", "AviHeight=80", format, "DestTransferAreaType=0",
                           "CaptureAreaType=1", "TargetWindow=2"}),
                     true);
    ExpectQuarters(f, 0, 0, 0.5, std::string(format) == "PixelFormat=3" ? 40 : 3);
  }
  // 200 x 160 fitted into 320 x 240: 150 %, 300 x 240 at (10, 0), black bars at the sides.
  Frame g = Record(Sets({"AviWidth=320", "AviHeight=240", "PixelFormat=6", "DestTransferAreaType=2",
                         "CaptureAreaType=1", "TargetWindow=2"}),
                   true);
  ExpectColour(g, 4, 120, {0, 0, 0}, 0);
  ExpectColour(g, 315, 120, {0, 0, 0}, 0);
  ExpectQuarters(g, 10, 0, 1.5, 3);
}

TEST_F(RecordTest, MemoryServerRecordsTheSameFrames) {
  const auto sets = Sets({"AviWidth=200", "AviHeight=160", "PixelFormat=6",
                          "DestTransferAreaType=0", "CaptureAreaType=1", "TargetWindow=2"});
  Frame a = Record(sets, true, 1);
  auto withServer = sets;
  withServer.push_back("StowholdEnabled=1");
  withServer.push_back("StowholdSize=5");
  Frame b = Record(withServer, true, 1);
  EXPECT_EQ(a.Rgb24, b.Rgb24);
}

TEST_F(RecordTest, FiveSecondsAtThirtyFramesASecond) {
  int frames = 0;
  Frame f = Record({}, false, 5, &frames);
  EXPECT_EQ(f.Width, 512);
  // Never ahead of the clock: at most one frame per 1/30 s the program ran, and the file's
  // length is its frames at 30 a second.
  EXPECT_LE(frames, LastRunSeconds * 30 + 1);
  auto probe = RunProcess({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                           "stream=r_frame_rate,duration", "-of", "default=nw=1", Out()});
  EXPECT_NE(probe.Out.find("r_frame_rate=30/1"), std::string::npos) << probe.Out;
  const auto at = probe.Out.find("duration=");
  ASSERT_NE(at, std::string::npos) << probe.Out;
  EXPECT_NEAR(std::atof(probe.Out.c_str() + at + 9), frames / 30.0, 0.001) << probe.Out;
}

}  // namespace
}  // namespace qc
