// The screen source: colour blocks of a test window found at their places, through MIT-SHM and
// through GetImage.
#include <gtest/gtest.h>

#include "platform/x11/display.h"
#include "platform/x11/screen_source.h"
#include "platform/x11/window_queries.h"
#include "platform/x11/x11_error.h"
#include "platform/x11_helpers.h"

namespace qc::test {
namespace {

using platform::TRect;

// One way of grabbing: AllowShm is what the source is allowed to use, ServerHasShm whether the
// Xvfb server offers MIT-SHM; the shared-memory path is expected only when both hold.
struct ScreenCase {
  const char* Name;
  bool AllowShm;
  bool ServerHasShm;
};

// Lets gtest print a case by its name in failure messages instead of its raw bytes.
void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.Name; }

class ScreenSource : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(ScreenSource, FindsTheColourBlocksAtTheirPlaces) {
  const ScreenCase& c = GetParam();
  XvfbOptions options;
  options.Width = 640;
  options.Height = 480;
  // Xvfb's "-extension MIT-SHM" turns the extension off, so the source must fall back to GetImage
  // even when it is allowed shared memory.
  if (!c.ServerHasShm) options.ExtraArguments = {"-extension", "MIT-SHM"};
  XvfbServer x(options);
  // A 200 × 160 window at (40, 30): quarters of 100 × 80.
  ColourWindow w =
      StartColourWindow(x, {"--x", "40", "--y", "30", "--width", "200", "--height", "160"});
  ASSERT_NE(w.Id, 0u);

  platform::TDisplay display(x.Display());
  EXPECT_EQ(platform::PrimaryScreenRect(display), (TRect{0, 0, 640, 480}));
  platform::TScreenSource source(display, c.AllowShm);
  EXPECT_EQ(source.UsesShm(), c.AllowShm && c.ServerHasShm);
  EXPECT_EQ(source.AreaWidth(), 640);
  EXPECT_EQ(source.AreaHeight(), 480);

  auto whole = source.Grab(TRect{0, 0, 640, 480});
  ASSERT_TRUE(whole);
  ASSERT_EQ(whole->Width, 640);
  ASSERT_EQ(whole->Height, 480);
  // Rows may be padded past 640 × 4 bytes; PixelAt goes through Row(y), so the checks hold for any
  // stride.
  EXPECT_GE(whole->Stride, 640 * 4);
  // The 200 × 160 window at (40, 30) gives quarters of 100 × 80: top-left spans x 40..139 and y
  // 30..109, so 139 and 109 are its last pixels, 140 starts top-right, and 240 or 39 lie just
  // outside the window.
  EXPECT_EQ(PixelAt(*whole, 40, 30), QC_COLOUR_TOP_LEFT);
  EXPECT_EQ(PixelAt(*whole, 139, 109), QC_COLOUR_TOP_LEFT);
  EXPECT_EQ(PixelAt(*whole, 140, 30), QC_COLOUR_TOP_RIGHT);
  EXPECT_EQ(PixelAt(*whole, 239, 109), QC_COLOUR_TOP_RIGHT);
  EXPECT_EQ(PixelAt(*whole, 40, 110), QC_COLOUR_BOTTOM_LEFT);
  EXPECT_EQ(PixelAt(*whole, 239, 189), QC_COLOUR_BOTTOM_RIGHT);
  EXPECT_NE(PixelAt(*whole, 240, 189), QC_COLOUR_BOTTOM_RIGHT);
  EXPECT_NE(PixelAt(*whole, 39, 30), QC_COLOUR_TOP_LEFT);

  // A small rectangle around the window's centre (140, 110): each corner in another quarter,
  // rows placed by the stride.
  auto part = source.Grab(TRect{130, 100, 20, 20});
  ASSERT_TRUE(part);
  ASSERT_EQ(part->Width, 20);
  ASSERT_EQ(part->Height, 20);
  // The part starts at (130, 100): (9, 9) is screen (139, 109), the last top-left pixel; (10, 9)
  // is (140, 109), top-right; (0, 10) is (130, 110), bottom-left.
  EXPECT_EQ(PixelAt(*part, 0, 0), QC_COLOUR_TOP_LEFT);
  EXPECT_EQ(PixelAt(*part, 9, 9), QC_COLOUR_TOP_LEFT);
  EXPECT_EQ(PixelAt(*part, 10, 9), QC_COLOUR_TOP_RIGHT);
  EXPECT_EQ(PixelAt(*part, 19, 0), QC_COLOUR_TOP_RIGHT);
  EXPECT_EQ(PixelAt(*part, 0, 10), QC_COLOUR_BOTTOM_LEFT);
  EXPECT_EQ(PixelAt(*part, 19, 19), QC_COLOUR_BOTTOM_RIGHT);

  // The view follows the screen from grab to grab (the shared segment is reused).
  ASSERT_TRUE(XDoTool(x, {"windowmove", std::to_string(w.Id), "300", "200"}));
  // The move takes effect asynchronously, so the grab is repeated until the window's corners (300,
  // 200) and (499, 359) show their colours.
  EXPECT_TRUE(Eventually([&] {
    auto moved = source.Grab(TRect{300, 200, 200, 160});
    return moved && PixelAt(*moved, 0, 0) == QC_COLOUR_TOP_LEFT &&
           PixelAt(*moved, 199, 159) == QC_COLOUR_BOTTOM_RIGHT;
  }));
}

// Names each instance after the case, e.g.
// Paths/ScreenSource.FindsTheColourBlocksAtTheirPlaces/Shm.
INSTANTIATE_TEST_SUITE_P(Paths, ScreenSource,
                         ::testing::Values(ScreenCase{"Shm", true, true},
                                           ScreenCase{"GetImage", false, true},
                                           ScreenCase{"ServerWithoutShm", true, false}),
                         [](const auto& param) { return std::string(param.param.Name); });

TEST(ScreenSourceBounds, RectanglesNotInsideTheAreaGiveNoPicture) {
  XvfbServer x(Screen(320, 200));
  platform::TDisplay display(x.Display());
  platform::TScreenSource source(display);
  // Each rectangle is empty or reaches outside 320 × 200: 311 + 10 = 321 and 191 + 10 = 201 pass
  // the edge, and the last one's right edge lies beyond the int range, yet it must still be
  // refused.
  for (TRect r : {TRect{-1, 0, 10, 10}, TRect{0, -1, 10, 10}, TRect{311, 0, 10, 10},
                  TRect{0, 191, 10, 10}, TRect{0, 0, 0, 10}, TRect{0, 0, 10, 0},
                  TRect{0, 0, 321, 200}, TRect{2147483600, 0, 100, 10}})
    EXPECT_FALSE(source.Grab(r)) << r.Left << "," << r.Top << " " << r.Width << "x" << r.Height;
  // Ends exactly at (320, 200), the screen's corner, so touching the edge is still inside.
  EXPECT_TRUE(source.Grab(TRect{310, 190, 10, 10}));
}

TEST(Display, WithoutADisplayTheErrorSaysSo) {
  // The value is copied before unsetenv, which may invalidate getenv's pointer, and is put back so
  // later tests in this process keep their display.
  const char* old = std::getenv("DISPLAY");
  std::string saved = old ? old : "";
  ::unsetenv("DISPLAY");
  try {
    platform::TDisplay display;
    ADD_FAILURE() << "opened a display without DISPLAY";
  } catch (const platform::EX11Error& e) {
    EXPECT_STREQ(e.what(), "no X display: DISPLAY is not set");
  }
  EXPECT_THROW(platform::TDisplay(":4999"), platform::EX11Error);
  if (old) ::setenv("DISPLAY", saved.c_str(), 1);

  // env -u removes DISPLAY only for the child; the CLI prefixes the same error with its command
  // and exits with 1.
  ProcessResult r = RunProcess({"env", "-u", "DISPLAY", BuiltProgram("quillo-cli"), "windows"});
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Err, "quillo-cli windows: no X display: DISPLAY is not set\n");
}

}  // namespace
}  // namespace qc::test
