/*
 * Table-driven tests of PlanCaptureSource, which rewrites a TCaptureSetting in place. Each case
 * fills the setting from a window handle, area types, source and destination rectangles and the
 * AVI frame size, then runs the planner against fixed screen and window facts. The test checks the
 * chosen source kind, the capture area size and the rewritten rectangles. It then restores the
 * rectangles, and the source area type when a window is trimmed, and requires every other field to
 * be unchanged. A last test pins RoundHalfEven, whose half-to-even results match the rounding that
 * the fit cases expect.
 */
#include <gtest/gtest.h>

#include "capture/capture_geometry.h"

namespace qc {
namespace {

// One row of the table: the inputs copied into TCaptureSetting, then the plan and the rectangles
// the planner must leave in the setting.
struct TGeometryCase {
  const char* Name;
  // Input
  TWindowHandle Window;
  // With a non-zero Window, 0 gives the whole window (660 × 520 in kFacts), while 1 and any other
  // value, such as 5, give the client area. With no window the screen is used whatever this holds.
  uint8_t CaptureAreaType;
  bool Trimming;
  // 0 lets the planner take the whole capture area as the source; 1 keeps Source as a custom
  // rectangle, clipped to the area.
  uint8_t SourceType;
  TCaptureRect Source;
  // 1 keeps Dest as given, clipped to the AVI frame; 2 replaces it with the source fitted and
  // centred in the frame.
  uint8_t DestType;
  TCaptureRect Dest;
  // Size of the output frame; the destination rectangle must end up inside it.
  int32_t AviWidth, AviHeight;
  TCaptureSourceFacts Facts;
  // Expected
  TCaptureSourceKind Kind;
  // Size of the area the source is clipped to. When trimming, this is the screen, because the
  // window's rectangle is moved into the source.
  int32_t AreaWidth, AreaHeight;
  TCaptureRect WantSource;
  TCaptureRect WantDest;
};

// Screen 1920 × 1080; a window at (100, 50) of 660 × 520 whose client area is at (110, 80),
// 640 × 480.
constexpr TCaptureSourceFacts kFacts{1920, 1080, {100, 50, 660, 520}, {110, 80, 640, 480}};
// Filler for cases where the type makes the planner supply the rectangle itself (source 0,
// destination 2); it happens to equal the 512 × 384 frame.
constexpr TCaptureRect kAny{0, 0, 512, 384};
constexpr auto kScreen = TCaptureSourceKind::csScreen;
constexpr auto kWindow = TCaptureSourceKind::csWindow;
constexpr auto kClient = TCaptureSourceKind::csClientArea;

// Fitting works as traced in the notes on the individual cases. For 1280 × 1024 into 640 × 480, P
// = trunc(50) = 50 gives a height of 512, which is too tall. So Q = trunc(46.875) = 46, the width
// is round(588.8) = 589, and DestX = round(25.5) = 26. For the desktop, P = trunc(26.67) = 26, the
// height is round(280.8) = 281, and DestY = round(51.5) = 52.
const TGeometryCase kCases[] = {
    // Automatic fit, worked out by hand.
    {"DesktopFit1920x1080Into512x384", 0, 0, false, 0, kAny, 2, kAny, 512, 384, kFacts, kScreen, 1920, 1080,
     {0, 0, 1920, 1080}, {0, 52, 512, 281}},
    {"Fit640x480Into512x384", 7, 1, false, 0, kAny, 2, kAny, 512, 384, kFacts, kClient, 640, 480,
     {0, 0, 640, 480}, {0, 0, 512, 384}},
    {"Fit600x800Into512x384UsesHeight", 0, 0, false, 1, {0, 0, 600, 800}, 2, kAny, 512, 384, kFacts, kScreen,
     1920, 1080, {0, 0, 600, 800}, {112, 0, 288, 384}},
    {"Fit1280x1024Into640x480RoundsUpHalf", 0, 0, false, 1, {0, 0, 1280, 1024}, 2, kAny, 640, 480, kFacts, kScreen,
     1920, 1080, {0, 0, 1280, 1024}, {26, 0, 589, 480}},
    {"Fit1024x768Into320x240", 0, 0, false, 1, {0, 0, 1024, 768}, 2, kAny, 320, 240, kFacts, kScreen, 1920, 1080,
     {0, 0, 1024, 768}, {0, 1, 320, 238}},
    // 1000 × 300 into 501 × 300: P = trunc(50.1) = 50, height 150, DestY = 75.
    {"FitPercentIsTruncated", 0, 0, false, 1, {0, 0, 1000, 300}, 2, kAny, 501, 300, kFacts, kScreen, 1920, 1080,
     {0, 0, 1000, 300}, {0, 75, 501, 150}},
    // 410 × 1000 into 301 × 500: P = 73 is too tall, Q = 50, width 205, DestX = 48.
    {"FitByHeight", 0, 0, false, 1, {0, 0, 410, 1000}, 2, kAny, 301, 500, kFacts, kScreen, 1920, 1080,
     {0, 0, 410, 1000}, {48, 0, 205, 500}},
    // Heights of 76.5 and 79.5 (200 × 150 at P = 51 and 53) round to 76 and 80.
    {"FitHeightHalfDown", 0, 0, false, 1, {0, 0, 200, 150}, 2, kAny, 102, 100, kFacts, kScreen, 1920, 1080,
     {0, 0, 200, 150}, {0, 12, 102, 76}},
    {"FitHeightHalfUp", 0, 0, false, 1, {0, 0, 200, 150}, 2, kAny, 106, 100, kFacts, kScreen, 1920, 1080,
     {0, 0, 200, 150}, {0, 10, 106, 80}},
    // Centring halves: 100 × 100 into 10x × 100 is fitted by height (Q = 100, width 100), so
    // DestX = round(2.5) = 2, round(1.5) = 2, round(0.5) = 0.
    {"FitHalfToEvenDown", 0, 0, false, 1, {0, 0, 100, 100}, 2, kAny, 105, 100, kFacts, kScreen, 1920, 1080,
     {0, 0, 100, 100}, {2, 0, 100, 100}},
    {"FitHalfOneAndAHalf", 0, 0, false, 1, {0, 0, 100, 100}, 2, kAny, 103, 100, kFacts, kScreen, 1920, 1080,
     {0, 0, 100, 100}, {2, 0, 100, 100}},
    {"FitHalfAHalf", 0, 0, false, 1, {0, 0, 100, 100}, 2, kAny, 101, 100, kFacts, kScreen, 1920, 1080,
     {0, 0, 100, 100}, {0, 0, 100, 100}},

    // Sources.
    {"WholeWindowArea", 7, 0, false, 0, kAny, 0, kAny, 512, 384, kFacts, kWindow, 660, 520, {0, 0, 660, 520},
     {0, 0, 512, 384}},
    {"ClientArea", 7, 1, false, 0, kAny, 1, {10, 20, 100, 50}, 512, 384, kFacts, kClient, 640, 480,
     {0, 0, 640, 480}, {10, 20, 100, 50}},
    {"OtherCaptureAreaTypeIsClientArea", 7, 5, false, 0, kAny, 0, kAny, 512, 384, kFacts, kClient, 640, 480,
     {0, 0, 640, 480}, {0, 0, 512, 384}},
    {"NoWindowIsTheScreenEvenWithTrimming", 0, 1, true, 0, kAny, 0, kAny, 512, 384, kFacts, kScreen, 1920, 1080,
     {0, 0, 1920, 1080}, {0, 0, 512, 384}},

    // Desktop trimming: client area at (300, 200), 640 × 480.
    {"TrimmingClientWhole", 7, 1, true, 0, kAny, 0, kAny, 512, 384,
     {1920, 1080, {290, 170, 660, 520}, {300, 200, 640, 480}}, kScreen, 1920, 1080, {300, 200, 640, 480},
     {0, 0, 512, 384}},
    {"TrimmingClientCustom", 7, 1, true, 1, {10, 20, 400, 300}, 0, kAny, 512, 384,
     {1920, 1080, {290, 170, 660, 520}, {300, 200, 640, 480}}, kScreen, 1920, 1080, {310, 220, 400, 300},
     {0, 0, 512, 384}},
    {"TrimmingWholeWindow", 7, 0, true, 0, kAny, 0, kAny, 512, 384,
     {1920, 1080, {290, 170, 660, 520}, {300, 200, 640, 480}}, kScreen, 1920, 1080, {290, 170, 660, 520},
     {0, 0, 512, 384}},
    // A window hanging over the left and top edges: moved to 0 keeping its size (as the rule says),
    // and one past the right edge cut at it.
    {"TrimmingOverLeftEdge", 7, 1, true, 0, kAny, 0, kAny, 512, 384,
     {1920, 1080, {-20, -40, 660, 520}, {-10, -10, 640, 480}}, kScreen, 1920, 1080, {0, 0, 640, 480},
     {0, 0, 512, 384}},
    {"TrimmingOverRightEdge", 7, 1, true, 0, kAny, 0, kAny, 512, 384,
     {1920, 1080, {1690, 900, 660, 520}, {1700, 930, 640, 480}}, kScreen, 1920, 1080, {1700, 930, 220, 150},
     {0, 0, 512, 384}},
    // A window wholly beyond the screen: the source shrinks to nothing at the edge.
    {"TrimmingBeyondScreen", 7, 1, true, 0, kAny, 2, kAny, 512, 384,
     {1920, 1080, {2990, 1170, 660, 520}, {3000, 1200, 640, 480}}, kScreen, 1920, 1080, {1920, 1080, 0, 0},
     {0, 0, 0, 0}},

    // Keeping the rectangles inside.
    {"SourcePastRightEdgeIsCut", 7, 1, false, 1, {700, 0, 750, 100}, 1, kAny, 512, 384,
     {1920, 1080, {0, 0, 800, 600}, {0, 0, 800, 600}}, kClient, 800, 600, {700, 0, 100, 100}, {0, 0, 512, 384}},
    {"SourceEndingExactlyAtEdge", 7, 1, false, 1, {100, 80, 540, 400}, 1, kAny, 512, 384, kFacts, kClient, 640,
     480, {100, 80, 540, 400}, {0, 0, 512, 384}},
    {"NegativePositionsBecomeZero", 0, 0, false, 1, {-50, -60, 300, 200}, 1, {-5, -7, 100, 90}, 512, 384, kFacts,
     kScreen, 1920, 1080, {0, 0, 300, 200}, {0, 0, 100, 90}},
    {"SourceBeyondAreaIsEmpty", 7, 1, false, 1, {900, 700, 100, 100}, 1, kAny, 512, 384, kFacts, kClient, 640, 480,
     {640, 480, 0, 0}, {0, 0, 512, 384}},
    {"DestPastFrameIsCut", 0, 0, false, 0, kAny, 1, {400, 300, 200, 200}, 512, 384, kFacts, kScreen, 1920, 1080,
     {0, 0, 1920, 1080}, {400, 300, 112, 84}},
    {"DestBeyondFrameIsEmpty", 0, 0, false, 0, kAny, 1, {600, 500, 200, 200}, 512, 384, kFacts, kScreen, 1920,
     1080, {0, 0, 1920, 1080}, {512, 384, 0, 0}},
    {"NegativeSizesBecomeEmpty", 0, 0, false, 1, {10, 10, -5, 0}, 1, {0, 0, -3, 10}, 512, 384, kFacts, kScreen,
     1920, 1080, {10, 10, 0, 0}, {0, 0, 0, 10}},
    // A fitted destination is worked out from the source cut to the area.
    {"FitAfterCut", 7, 1, false, 1, {320, 0, 640, 480}, 2, kAny, 512, 384, kFacts, kClient, 640, 480,
     {320, 0, 320, 480}, {128, 0, 256, 384}},
    // Extremes from a hand-edited file do not overflow.
    {"FitHugePicture", 0, 0, false, 1, {0, 0, 1, 2000000000}, 2, kAny, 2000000000, 2000000000,
     {3000000, 2000000000, {}, {}}, kScreen, 3000000, 2000000000, {0, 0, 1, 2000000000},
     {1000000000, 0, 1, 2000000000}},
};

// Makes gtest print just the case name when a row fails, not the raw bytes of the struct.
void PrintTo(const TGeometryCase& c, std::ostream* os) { *os << c.Name; }

class CaptureGeometryTable : public ::testing::TestWithParam<TGeometryCase> {};

TEST_P(CaptureGeometryTable, Rewrites) {
  const TGeometryCase& c = GetParam();
  TCaptureSetting s;
  s.TargetWindowHandle = c.Window;
  // Kept consistent with the handle: a zero handle also sets no target window, which the cases
  // expect to capture the screen.
  s.TargetWindow = c.Window ? 2 : 0;
  s.CaptureAreaType = c.CaptureAreaType;
  s.DesktopTrimingEnabled = c.Trimming;
  s.SourceTransferAreaType = c.SourceType;
  s.SourceX = c.Source.Left;
  s.SourceY = c.Source.Top;
  s.SourceWidth = c.Source.Width;
  s.SourceHeight = c.Source.Height;
  s.DestTransferAreaType = c.DestType;
  s.DestX = c.Dest.Left;
  s.DestY = c.Dest.Top;
  s.DestWidth = c.Dest.Width;
  s.DestHeight = c.Dest.Height;
  s.AviWidth = c.AviWidth;
  s.AviHeight = c.AviHeight;
  // Snapshot taken before the planner rewrites s in place, used below to show that only the
  // rectangles moved.
  const TCaptureSetting before = s;

  TCaptureSourcePlan plan = PlanCaptureSource(s, c.Facts);

  EXPECT_EQ(plan.Source, c.Kind);
  EXPECT_EQ(plan.AreaWidth, c.AreaWidth);
  EXPECT_EQ(plan.AreaHeight, c.AreaHeight);
  // The rectangles are read back from s, not from the plan; PlanCaptureSource returns them by
  // rewriting the setting.
  EXPECT_EQ((TCaptureRect{s.SourceX, s.SourceY, s.SourceWidth, s.SourceHeight}), c.WantSource);
  EXPECT_EQ((TCaptureRect{s.DestX, s.DestY, s.DestWidth, s.DestHeight}), c.WantDest);
  // Trimming turns the source into a custom rectangle; nothing else but the rectangles changes.
  TCaptureSetting rest = s;
  // Putting the old rectangles back means the comparison with before can fail only on a field the
  // planner was not supposed to touch; it relies on TCaptureSetting's operator==.
  rest.SourceX = before.SourceX;
  rest.SourceY = before.SourceY;
  rest.SourceWidth = before.SourceWidth;
  rest.SourceHeight = before.SourceHeight;
  rest.DestX = before.DestX;
  rest.DestY = before.DestY;
  rest.DestWidth = before.DestWidth;
  rest.DestHeight = before.DestHeight;
  // The source rectangle now holds the window's or client's position on the screen, so it must be
  // read as custom. For example, TrimmingClientCustom's {10, 20} is shifted by the client origin
  // (300, 200) to {310, 220}.
  if (c.Trimming && c.Window) {
    EXPECT_EQ(s.SourceTransferAreaType, 1);
    rest.SourceTransferAreaType = before.SourceTransferAreaType;
  }
  EXPECT_EQ(rest, before);
  // What the copy relies on.
  EXPECT_GE(s.SourceX, 0);
  EXPECT_GE(s.SourceWidth, 0);
  // Widened to int64_t so that sums near 2 000 000 000, as in FitHugePicture, cannot overflow 32
  // bits while being checked.
  EXPECT_LE(int64_t{s.SourceX} + s.SourceWidth, plan.AreaWidth);
  EXPECT_LE(int64_t{s.SourceY} + s.SourceHeight, plan.AreaHeight);
  EXPECT_GE(s.DestY, 0);
  EXPECT_GE(s.DestHeight, 0);
  EXPECT_LE(int64_t{s.DestX} + s.DestWidth, s.AviWidth);
  EXPECT_LE(int64_t{s.DestY} + s.DestHeight, s.AviHeight);
}

// Names each instance after its row, so a failure reads as, for example,
// Cases/CaptureGeometryTable.Rewrites/FitByHeight.
INSTANTIATE_TEST_SUITE_P(Cases, CaptureGeometryTable, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.Name); });

// RoundHalfEven(N, D) rounds N / D to the nearest integer, and ties go to the even neighbour on
// both signs: 25/10 → 2, 15/10 → 2, 5/10 → 0, -15/10 → -2. Values that are not ties round
// normally, as in 2/3 → 1.
TEST(CaptureGeometry, RoundHalfEven) {
  struct {
    int64_t N, D, Want;
  } cases[] = {{2808, 10, 281}, {515, 10, 52}, {255, 10, 26}, {5, 10, 0}, {15, 10, 2}, {25, 10, 2},
               {-5, 10, 0},     {-15, 10, -2}, {-25, 10, -2}, {7, 1, 7},  {1, 3, 0},   {2, 3, 1}};
  for (const auto& c : cases) EXPECT_EQ(RoundHalfEven(c.N, c.D), c.Want) << c.N << "/" << c.D;
}

}  // namespace
}  // namespace qc
