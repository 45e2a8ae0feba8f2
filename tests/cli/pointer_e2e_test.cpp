// The pointer in recordings, end to end: quillo-cli record on a private display (with a window
// manager) over a window of four known colours, with the pointer put at a known place by xdotool.
// Each case is recorded with DrawCursor=0 (the pattern) and DrawCursor=1; the two frames must
// differ exactly where the server's cursor image lands after mirroring, scaling and clipping.

#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "support/colour_window_test.h"
#include "support/process.h"
#include "support/programs/colour_window_colours.h"
#include "support/temp_dir.h"

namespace qc {
namespace {

using test::RunProcess;

struct Frame {
  int Width = 0, Height = 0;
  std::string Rgb24;
  uint32_t At(int x, int y) const {
    const size_t i = (static_cast<size_t>(y) * Width + x) * 3;
    return uint32_t{static_cast<uint8_t>(Rgb24[i])} << 16 |
           uint32_t{static_cast<uint8_t>(Rgb24[i + 1])} << 8 | static_cast<uint8_t>(Rgb24[i + 2]);
  }
};

// The cursor as the server shows it, asked for independently of the program under test.
struct Cursor {
  int X = 0, Y = 0, Width = 0, Height = 0, HotX = 0, HotY = 0;
  std::vector<uint32_t> Pixels;  // premultiplied 0xAARRGGBB
};

Cursor ServerCursor(const std::string& display) {
  Cursor cursor;
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  std::free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr));
  if (auto* r = xcb_xfixes_get_cursor_image_reply(c, xcb_xfixes_get_cursor_image(c), nullptr)) {
    cursor = {r->x, r->y, r->width, r->height, r->xhot, r->yhot, {}};
    const uint32_t* p = xcb_xfixes_get_cursor_image_cursor_image(r);
    cursor.Pixels.assign(p, p + static_cast<size_t>(r->width) * r->height);
    std::free(r);
  }
  xcb_disconnect(c);
  return cursor;
}

// A pattern colour with the cursor pixel s laid over it, the long way.
uint32_t Blend(uint32_t d, uint32_t s) {
  const double keep = (255.0 - (s >> 24)) / 255.0;
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const double v = ((s >> shift) & 255) + std::round(((d >> shift) & 255) * keep);
    out |= static_cast<uint32_t>(std::min(v, 255.0)) << shift;
  }
  return out;
}

bool IsQuarterColour(uint32_t c) {
  return c == QC_COLOUR_TOP_LEFT || c == QC_COLOUR_TOP_RIGHT || c == QC_COLOUR_BOTTOM_LEFT ||
         c == QC_COLOUR_BOTTOM_RIGHT;
}

enum class Source { Screen, Client, Whole };

struct Case {
  const char* Name;
  Source From;
  bool Custom;  // a custom rectangle of the screen: (Left, Top) from the client area's corner,
                // Width × Height
  int Left, Top, Width, Height;
  int FrameWidth, FrameHeight;  // 0: the grabbed size (unscaled)
  bool MirrorHorz, MirrorVert;
  int PointerX, PointerY;  // the hot spot, from the client area's top-left corner
  bool Visible;            // any of the pointer lands in the frame
};

class PointerRecordTest : public test::ColourWindowTest {
 protected:
  Frame Record(const std::vector<std::string>& sets, bool window) {
    std::vector<std::string> argv{test::BuiltProgram("quillo-cli"),
                                  "record",
                                  "-o",
                                  Dir.File("out.avi"),
                                  "--seconds",
                                  "1",
                                  "--codec",
                                  "raw",
                                  "--setting",
                                  Dir.File("none.ini")};
    if (window) argv.insert(argv.end(), {"--window", WindowId});
    for (const auto& s : sets) argv.insert(argv.end(), {"--set", s});
    auto r = RunProcess(argv, {Display->DisplayEnv()});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    Frame f;
    auto probe = RunProcess({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                             "stream=width,height", "-of", "csv=p=0", Dir.File("out.avi")});
    std::sscanf(probe.Out.c_str(), "%d,%d", &f.Width, &f.Height);
    auto dec =
        RunProcess({"ffmpeg", "-v", "error", "-i", Dir.File("out.avi"), "-vf", "select=eq(n\\,1)",
                    "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    EXPECT_EQ(dec.ExitCode, 0) << dec.Err;
    f.Rgb24 = dec.Out;
    EXPECT_EQ(f.Rgb24.size(), static_cast<size_t>(f.Width) * f.Height * 3);
    return f;
  }

  void Run(const Case& c) {
    SCOPED_TRACE(c.Name);
    // The grabbed rectangle on the root window.
    platform::TRect area{0, 0, 1280, 800};
    if (c.From == Source::Client) area = Client;
    if (c.From == Source::Whole) area = Whole;
    platform::TRect grabbed = area;
    if (c.Custom) grabbed = {Client.Left + c.Left, Client.Top + c.Top, c.Width, c.Height};
    const int frameW = c.FrameWidth ? c.FrameWidth : grabbed.Width;
    const int frameH = c.FrameHeight ? c.FrameHeight : grabbed.Height;
    const bool scaled = frameW != grabbed.Width || frameH != grabbed.Height;

    const int px = Client.Left + c.PointerX, py = Client.Top + c.PointerY;
    ASSERT_TRUE(RunProcess({"xdotool", "mousemove", std::to_string(px), std::to_string(py)},
                           {Display->DisplayEnv()})
                    .ExitCode == 0);
    Cursor cursor;
    for (int i = 0; i < 100 && !(cursor.X == px && cursor.Y == py && cursor.Width > 0); ++i) {
      if (i) usleep(20000);
      cursor = ServerCursor(Display->Display());
    }
    ASSERT_EQ(cursor.X, px);
    ASSERT_GT(cursor.Width, 0);

    std::vector<std::string> sets{"AviWidth=" + std::to_string(frameW),
                                  "AviHeight=" + std::to_string(frameH),
                                  "PixelFormat=6",
                                  "DestTransferAreaType=0",
                                  "FPS=5",
                                  std::string("MirrorHorz=") + (c.MirrorHorz ? "1" : "0"),
                                  std::string("MirrorVert=") + (c.MirrorVert ? "1" : "0")};
    if (c.From != Source::Screen) {
      sets.push_back("TargetWindow=2");
      sets.push_back(c.From == Source::Whole ? "CaptureAreaType=0" : "CaptureAreaType=1");
    }
    if (c.Custom) {
      sets.push_back("SourceTransferAreaType=1");
      sets.push_back("SourceX=" + std::to_string(grabbed.Left));
      sets.push_back("SourceY=" + std::to_string(grabbed.Top));
      sets.push_back("SourceWidth=" + std::to_string(c.Width));
      sets.push_back("SourceHeight=" + std::to_string(c.Height));
    }
    auto without = sets, with = sets;
    without.push_back("DrawCursor=0");
    with.push_back("DrawCursor=1");
    const Frame pattern = Record(without, c.From != Source::Screen);
    const Frame drawn = Record(with, c.From != Source::Screen);
    ASSERT_EQ(pattern.Width, frameW);
    ASSERT_EQ(pattern.Height, frameH);
    ASSERT_EQ(drawn.Rgb24.size(), pattern.Rgb24.size());

    // The cursor's top-left corner in the grabbed picture, and a frame column (row) back to the
    // grabbed picture's (unscaled only).
    const int cx = px - cursor.HotX - grabbed.Left, cy = py - cursor.HotY - grabbed.Top;
    auto toSourceX = [&](int x) { return c.MirrorHorz ? grabbed.Width - 1 - x : x; };
    auto toSourceY = [&](int y) { return c.MirrorVert ? grabbed.Height - 1 - y : y; };

    int differing = 0;
    if (!scaled) {
      // Exact: the pattern, with the cursor blended over it only where its image lands.
      const int hx = toSourceX(px - grabbed.Left), hy = toSourceY(py - grabbed.Top);
      if (c.Visible && hx >= 0 && hx < frameW && hy >= 0 && hy < frameH) {
        EXPECT_TRUE(IsQuarterColour(pattern.At(hx, hy)))
            << "DrawCursor=0 drew something at the hot spot";
      }
      int wrong = 0;
      for (int y = 0; y < frameH; ++y) {
        for (int x = 0; x < frameW; ++x) {
          const int ix = toSourceX(x) - cx, iy = toSourceY(y) - cy;
          const bool under = ix >= 0 && ix < cursor.Width && iy >= 0 && iy < cursor.Height;
          const uint32_t want =
              under ? Blend(pattern.At(x, y),
                            cursor.Pixels[static_cast<size_t>(iy) * cursor.Width + ix])
                    : pattern.At(x, y);
          if (drawn.At(x, y) != pattern.At(x, y)) ++differing;
          if (drawn.At(x, y) != want && wrong++ < 5)
            ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << drawn.At(x, y)
                          << " instead of " << want;
        }
      }
      EXPECT_EQ(wrong, 0);
    } else {
      // Scaled: differences only inside the cursor's rectangle taken through the same scaling
      // (one pixel of slack each side for the filter).
      const double fx = static_cast<double>(frameW) / grabbed.Width,
                   fy = static_cast<double>(frameH) / grabbed.Height;
      double x0 = cx * fx, x1 = (cx + cursor.Width) * fx, y0 = cy * fy,
             y1 = (cy + cursor.Height) * fy;
      if (c.MirrorHorz) std::tie(x0, x1) = std::make_pair(frameW - x1, frameW - x0);
      if (c.MirrorVert) std::tie(y0, y1) = std::make_pair(frameH - y1, frameH - y0);
      for (int y = 0; y < frameH; ++y) {
        for (int x = 0; x < frameW; ++x) {
          if (drawn.At(x, y) == pattern.At(x, y)) continue;
          ++differing;
          EXPECT_TRUE(x >= std::floor(x0) - 1 && x < std::ceil(x1) + 1 && y >= std::floor(y0) - 1 &&
                      y < std::ceil(y1) + 1)
              << "pixel " << x << "," << y << " changed outside the pointer's place";
        }
      }
    }
    if (c.Visible) {
      EXPECT_GT(differing, 0) << "no pointer in the frame";
    } else {
      EXPECT_EQ(differing, 0);
    }
  }

  test::TempDir Dir;
};

TEST_F(PointerRecordTest, ScreenWindowAndRectangleWithMirrorsScalesAndClipping) {
  const Case cases[] = {
      // name, source, custom, rectangle, frame, mirrors, pointer, visible
      {"the screen", Source::Screen, false, 0, 0, 0, 0, 0, 0, false, false, 30, 25, true},
      // The hot spot just left of the rectangle: the rest of the image lies inside.
      {"a screen rectangle, the pointer half outside its left edge", Source::Screen, true, 40, 30,
       120, 100, 0, 0, false, false, 36, 80, true},
      {"a screen rectangle mirrored, the pointer half outside its bottom edge", Source::Screen,
       true, 40, 30, 120, 100, 0, 0, true, true, 100, 128, true},
      {"a screen rectangle enlarged, mirrored up-down", Source::Screen, true, 50, 40, 100, 80, 200,
       160, false, true, 80, 90, true},
      {"the client area mirrored both ways", Source::Client, false, 0, 0, 0, 0, 0, 0, true, true,
       150, 40, true},
      {"the whole window mirrored up-down", Source::Whole, false, 0, 0, 0, 0, 0, 0, false, true, 60,
       100, true},
      {"the client area halved, mirrored left-right", Source::Client, false, 0, 0, 0, 0, 100, 80,
       true, false, 45, 110, true},
      {"the client area, the pointer half outside its right edge", Source::Client, false, 0, 0, 0,
       0, 0, 0, false, false, kWinW - 3, 70, true},
      {"the client area, the pointer beside the window", Source::Client, false, 0, 0, 0, 0, 0, 0,
       false, false, kWinW + 60, 70, false},
  };
  for (const Case& c : cases) Run(c);
}

}  // namespace
}  // namespace qc
