// The window source and the window queries: whole window against client area (frame extents of
// a window manager), a moved window followed, a window off the screen or covered, pictures kept by
// a compositing manager or asked for by the source, and a window that goes away.
#include <gtest/gtest.h>
#include <xcb/composite.h>
#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/x11/display.h"
#include "platform/x11/screen_source.h"
#include "platform/x11/window_queries.h"
#include "platform/x11/window_source.h"
#include "platform/x11/x11_error.h"
#include "platform/x11_helpers.h"

namespace qc::test {
namespace {

using platform::TRect;
using platform::TWindowPart;
using platform::TWindowSource;

// Checks that a picture shows the colour window's four quarters with the window's top-left
// corner at (x, y) of the picture and quarters of qw × qh.
void ExpectQuarters(const platform::TPictureView& v, int x, int y, int qw, int qh) {
  EXPECT_EQ(PixelAt(v, x, y), QC_COLOUR_TOP_LEFT);
  EXPECT_EQ(PixelAt(v, x + qw - 1, y + qh - 1), QC_COLOUR_TOP_LEFT);
  EXPECT_EQ(PixelAt(v, x + qw, y), QC_COLOUR_TOP_RIGHT);
  EXPECT_EQ(PixelAt(v, x + 2 * qw - 1, y + qh - 1), QC_COLOUR_TOP_RIGHT);
  EXPECT_EQ(PixelAt(v, x, y + qh), QC_COLOUR_BOTTOM_LEFT);
  EXPECT_EQ(PixelAt(v, x + qw - 1, y + 2 * qh - 1), QC_COLOUR_BOTTOM_LEFT);
  EXPECT_EQ(PixelAt(v, x + qw, y + qh), QC_COLOUR_BOTTOM_RIGHT);
  EXPECT_EQ(PixelAt(v, x + 2 * qw - 1, y + 2 * qh - 1), QC_COLOUR_BOTTOM_RIGHT);
}

bool IsQuarterColour(uint32_t c) {
  return c == QC_COLOUR_TOP_LEFT || c == QC_COLOUR_TOP_RIGHT || c == QC_COLOUR_BOTTOM_LEFT ||
         c == QC_COLOUR_BOTTOM_RIGHT;
}

TEST(WindowSource, WholeWindowHasTheFrameAroundTheClientArea) {
  XvfbServer x(Screen(800, 600, true));
  ColourWindow w =
      StartColourWindow(x, {"--x", "100", "--y", "80", "--width", "240", "--height", "160"});
  ASSERT_NE(w.Id, 0u);
  platform::TDisplay display(x.Display());

  // openbox decorates the window: the whole window holds the client area with room around it.
  std::optional<TRect> client, whole;
  ASSERT_TRUE(Eventually([&] {
    client = platform::ClientRect(display, w.Id);
    whole = platform::WindowRect(display, w.Id);
    return client && whole && whole->Height > client->Height;
  }));
  EXPECT_EQ(client->Width, 240);
  EXPECT_EQ(client->Height, 160);
  EXPECT_LE(whole->Left, client->Left);
  EXPECT_LT(whole->Top, client->Top);  // the title bar
  EXPECT_GE(whole->Left + whole->Width, client->Left + client->Width);
  EXPECT_GE(whole->Top + whole->Height, client->Top + client->Height);

  // The screen shows the client area where ClientRect says.
  platform::TScreenSource screen(display);
  ASSERT_TRUE(Eventually([&] {
    auto s = screen.Grab(TRect{0, 0, 800, 600});
    return s && PixelAt(*s, client->Left, client->Top) == QC_COLOUR_TOP_LEFT &&
           PixelAt(*s, client->Left + 239, client->Top + 159) == QC_COLOUR_BOTTOM_RIGHT;
  }));

  TWindowSource clientSource(display, w.Id, TWindowPart::wpClient);
  EXPECT_EQ(clientSource.AreaWidth(), 240);
  EXPECT_EQ(clientSource.AreaHeight(), 160);
  auto c = clientSource.Grab(TRect{0, 0, 240, 160});
  ASSERT_TRUE(c);
  ExpectQuarters(*c, 0, 0, 120, 80);

  TWindowSource wholeSource(display, w.Id, TWindowPart::wpWhole);
  EXPECT_EQ(wholeSource.AreaWidth(), whole->Width);
  EXPECT_EQ(wholeSource.AreaHeight(), whole->Height);
  auto g = wholeSource.Grab(TRect{0, 0, whole->Width, whole->Height});
  ASSERT_TRUE(g);
  const int dx = client->Left - whole->Left, dy = client->Top - whole->Top;
  ExpectQuarters(*g, dx, dy, 120, 80);
  // The title bar is openbox's picture, not the client's.
  EXPECT_FALSE(IsQuarterColour(PixelAt(*g, whole->Width / 2, dy / 2)));
  // The same title bar as on the screen (once openbox has finished repainting it on focus).
  EXPECT_TRUE(Eventually([&] {
    auto w2 = wholeSource.Grab(TRect{0, 0, whole->Width, whole->Height});
    uint32_t fromWindow = w2 ? PixelAt(*w2, whole->Width / 2, dy / 2) : 1u;
    auto s = screen.Grab(TRect{0, 0, 800, 600});
    return s && PixelAt(*s, whole->Left + whole->Width / 2, whole->Top + dy / 2) == fromWindow;
  }));

  // A rectangle of the area: the client's centre seen through the whole window.
  auto centre = wholeSource.Grab(TRect{dx + 110, dy + 70, 20, 20});
  ASSERT_TRUE(centre);
  ExpectQuarters(*centre, 0, 0, 10, 10);
}

struct MoveCase {
  const char* Name;
  bool AllowShm;
  bool Composite;  // the server has the Composite extension, so the window keeps its own picture
};

void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.Name; }

class WindowSourceMoves : public ::testing::TestWithParam<MoveCase> {};

TEST_P(WindowSourceMoves, FollowsTheWindowOffTheScreen) {
  XvfbOptions options = Screen(640, 480);
  if (!GetParam().Composite) options.ExtraArguments = {"-extension", "Composite"};
  XvfbServer x(options);
  ColourWindow w =
      StartColourWindow(x, {"--x", "10", "--y", "20", "--width", "200", "--height", "100"});
  ASSERT_NE(w.Id, 0u);
  platform::TDisplay display(x.Display());
  TWindowSource source(display, w.Id, TWindowPart::wpClient, GetParam().AllowShm);
  EXPECT_EQ(source.UsesShm(), GetParam().AllowShm);
  ASSERT_TRUE(Eventually([&] {
    auto first = source.Grab(TRect{0, 0, 200, 100});
    return first && PixelAt(*first, 0, 0) == QC_COLOUR_TOP_LEFT &&
           PixelAt(*first, 199, 99) == QC_COLOUR_BOTTOM_RIGHT;
  }));
  auto first = source.Grab(TRect{0, 0, 200, 100});
  ASSERT_TRUE(first);
  ExpectQuarters(*first, 0, 0, 100, 50);

  ASSERT_TRUE(XDoTool(x, {"windowmove", std::to_string(w.Id), "400", "300"}));
  ASSERT_TRUE(Eventually([&] {
    return platform::ClientRect(display, w.Id) == TRect{400, 300, 200, 100};
  }));
  auto moved = source.Grab(TRect{0, 0, 200, 100});
  ASSERT_TRUE(moved);
  ExpectQuarters(*moved, 0, 0, 100, 50);

  // Off the screen the window's own picture still has it; without one, that part is black.
  const bool own = GetParam().Composite;
  // Half off the left edge.
  ASSERT_TRUE(XDoTool(x, {"windowmove", std::to_string(w.Id), "-100", "300"}));
  ASSERT_TRUE(Eventually([&] {
    return platform::ClientRect(display, w.Id) == TRect{-100, 300, 200, 100};
  }));
  auto half = source.Grab(TRect{0, 0, 200, 100});
  ASSERT_TRUE(half);
  EXPECT_EQ(PixelAt(*half, 0, 0), own ? QC_COLOUR_TOP_LEFT : 0u);
  EXPECT_EQ(PixelAt(*half, 99, 99), own ? QC_COLOUR_BOTTOM_LEFT : 0u);
  EXPECT_EQ(PixelAt(*half, 100, 0), QC_COLOUR_TOP_RIGHT);
  EXPECT_EQ(PixelAt(*half, 199, 99), QC_COLOUR_BOTTOM_RIGHT);
  // Past the bottom right corner as well.
  ASSERT_TRUE(XDoTool(x, {"windowmove", std::to_string(w.Id), "590", "450"}));
  ASSERT_TRUE(Eventually([&] {
    return platform::ClientRect(display, w.Id) == TRect{590, 450, 200, 100};
  }));
  auto corner = source.Grab(TRect{40, 20, 20, 20});
  ASSERT_TRUE(corner);
  EXPECT_EQ(PixelAt(*corner, 0, 0), QC_COLOUR_TOP_LEFT);
  EXPECT_EQ(PixelAt(*corner, 9, 9), QC_COLOUR_TOP_LEFT);
  EXPECT_EQ(PixelAt(*corner, 10, 0), own ? QC_COLOUR_TOP_LEFT : 0u);
  EXPECT_EQ(PixelAt(*corner, 0, 10), own ? QC_COLOUR_TOP_LEFT : 0u);
  // Wholly off the screen: still there.
  ASSERT_TRUE(XDoTool(x, {"windowmove", std::to_string(w.Id), "1000", "1000"}));
  ASSERT_TRUE(Eventually([&] {
    return platform::ClientRect(display, w.Id) == TRect{1000, 1000, 200, 100};
  }));
  auto gone = source.Grab(TRect{0, 0, 200, 100});
  ASSERT_TRUE(gone);
  EXPECT_EQ(PixelAt(*gone, 0, 0), own ? QC_COLOUR_TOP_LEFT : 0u);
  EXPECT_EQ(PixelAt(*gone, 199, 99), own ? QC_COLOUR_BOTTOM_RIGHT : 0u);
}

INSTANTIATE_TEST_SUITE_P(Paths, WindowSourceMoves,
                         ::testing::Values(MoveCase{"Shm", true, true},
                                           MoveCase{"GetImage", false, true},
                                           MoveCase{"ShmWithoutComposite", true, false}),
                         [](const auto& param) { return std::string(param.param.Name); });

// True when window is redirected (has a window picture), asked from a connection of its own.
bool HasWindowPicture(const XvfbServer& x, uint32_t window) {
  xcb_connection_t* c = xcb_connect(x.Display().c_str(), nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return false;
  }
  std::free(xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr));
  uint32_t pixmap = xcb_generate_id(c);
  xcb_generic_error_t* err =
      xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, window, pixmap));
  const bool named = err == nullptr;
  std::free(err);
  xcb_disconnect(c);
  return named;
}

// No compositing manager: another window lies on top of the target. The target's own pixels are
// recorded, also in the whole-window form with a window manager's frame, and the window is given
// back when the source goes.
TEST(WindowSource, ACoveredWindowGivesItsOwnPicture) {
  for (bool windowManager : {false, true}) {
    SCOPED_TRACE(windowManager ? "openbox" : "no window manager");
    XvfbServer x(Screen(640, 480, windowManager));
    ColourWindow target =
        StartColourWindow(x, {"--x", "100", "--y", "100", "--width", "200", "--height", "100"});
    ASSERT_NE(target.Id, 0u);
    platform::TDisplay display(x.Display());
    const auto rect = platform::ClientRect(display, target.Id);
    ASSERT_TRUE(rect);
    // The cover's bottom-right quarter lies over all of the target (and its frame).
    ColourWindow cover = StartColourWindow(
        x, {"--x", std::to_string(rect->Left - 450), "--y", std::to_string(rect->Top - 450),
            "--width", "800", "--height", "800"});
    ASSERT_NE(cover.Id, 0u);
    if (windowManager) {
      ASSERT_TRUE(XDoTool(x, {"windowmove", "--sync", std::to_string(cover.Id),
                              std::to_string(rect->Left - 450), std::to_string(rect->Top - 450)}));
      ASSERT_TRUE(XDoTool(x, {"windowraise", std::to_string(cover.Id)}));
    }
    platform::TScreenSource screen(display);
    ASSERT_TRUE(Eventually([&] {
      auto s = screen.Grab(TRect{rect->Left, rect->Top, 200, 100});
      return s && PixelAt(*s, 0, 0) == QC_COLOUR_BOTTOM_RIGHT &&
             PixelAt(*s, 199, 99) == QC_COLOUR_BOTTOM_RIGHT;
    }));

    const uint32_t top = windowManager ? 0 : target.Id;
    {
      TWindowSource client(display, target.Id, TWindowPart::wpClient);
      ASSERT_TRUE(Eventually([&] {
        auto p = client.Grab(TRect{0, 0, 200, 100});
        return p && PixelAt(*p, 0, 0) == QC_COLOUR_TOP_LEFT &&
               PixelAt(*p, 199, 99) == QC_COLOUR_BOTTOM_RIGHT;
      }));
      auto picture = client.Grab(TRect{0, 0, 200, 100});
      ASSERT_TRUE(picture);
      ExpectQuarters(*picture, 0, 0, 100, 50);
      if (top) {
        EXPECT_TRUE(HasWindowPicture(x, top));
      }

      TWindowSource whole(display, target.Id, TWindowPart::wpWhole);
      auto wholeRect = platform::WindowRect(display, target.Id);
      ASSERT_TRUE(wholeRect);
      const int ox = rect->Left - wholeRect->Left, oy = rect->Top - wholeRect->Top;
      ASSERT_TRUE(Eventually([&] {
        auto p = whole.Grab(TRect{0, 0, whole.AreaWidth(), whole.AreaHeight()});
        return p && PixelAt(*p, ox, oy) == QC_COLOUR_TOP_LEFT;
      }));
      auto framed = whole.Grab(TRect{0, 0, whole.AreaWidth(), whole.AreaHeight()});
      ASSERT_TRUE(framed);
      ExpectQuarters(*framed, ox, oy, 100, 50);
    }
    // Given back: without any source, nobody keeps the window's picture.
    if (top) {
      EXPECT_FALSE(HasWindowPicture(x, top));
    }
  }
}

TEST(WindowSource, AWindowThatGoesAwayGivesNoPicture) {
  XvfbServer x(Screen(640, 480, true));
  ColourWindow w =
      StartColourWindow(x, {"--x", "50", "--y", "60", "--width", "120", "--height", "80"});
  ASSERT_NE(w.Id, 0u);
  platform::TDisplay display(x.Display());
  TWindowSource client(display, w.Id, TWindowPart::wpClient);
  TWindowSource whole(display, w.Id, TWindowPart::wpWhole);
  ASSERT_TRUE(Eventually([&] { return client.Grab(TRect{0, 0, 120, 80}).has_value(); }));
  ASSERT_TRUE(whole.Grab(TRect{0, 0, whole.AreaWidth(), whole.AreaHeight()}));

  // Minimised (unmapped): no picture until it comes back.
  ASSERT_TRUE(XDoTool(x, {"windowminimize", "--sync", std::to_string(w.Id)}));
  EXPECT_TRUE(Eventually([&] { return !client.Grab(TRect{0, 0, 120, 80}); }));

  w.Process->Kill();
  for (int i = 0; i < 20; ++i) {
    EXPECT_FALSE(client.Grab(TRect{0, 0, 120, 80}));
    EXPECT_FALSE(whole.Grab(TRect{0, 0, whole.AreaWidth(), whole.AreaHeight()}));
  }
  EXPECT_FALSE(platform::ClientRect(display, w.Id));
  EXPECT_FALSE(platform::WindowRect(display, w.Id));
  EXPECT_THROW(TWindowSource(display, w.Id, TWindowPart::wpClient), platform::EX11Error);
  // The connection is still good.
  platform::TScreenSource screen(display);
  EXPECT_TRUE(screen.Grab(TRect{0, 0, 640, 480}));
}

// A compositing manager that keeps every window's picture off the screen (manual redirection):
// the screen no longer shows the window, its own picture does, even where it is off the screen.
TEST(WindowSource, ReadsThePictureACompositingManagerKeeps) {
  XvfbServer x(Screen(640, 480));
  xcb_connection_t* cm = xcb_connect(x.Display().c_str(), nullptr);
  ASSERT_FALSE(xcb_connection_has_error(cm));
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(cm)).data;
  xcb_window_t owner = xcb_generate_id(cm);
  xcb_create_window(cm, XCB_COPY_FROM_PARENT, owner, screen->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  const char* name = "_NET_WM_CM_S0";
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
      cm, xcb_intern_atom(cm, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  ASSERT_TRUE(atom);
  xcb_set_selection_owner(cm, owner, atom->atom, XCB_CURRENT_TIME);
  std::free(atom);
  xcb_composite_query_version_reply_t* v =
      xcb_composite_query_version_reply(cm, xcb_composite_query_version(cm, 0, 4), nullptr);
  ASSERT_TRUE(v);
  std::free(v);
  xcb_generic_error_t* err = xcb_request_check(
      cm,
      xcb_composite_redirect_subwindows_checked(cm, screen->root, XCB_COMPOSITE_REDIRECT_MANUAL));
  ASSERT_EQ(err, nullptr);

  ColourWindow w =
      StartColourWindow(x, {"--x", "500", "--y", "100", "--width", "200", "--height", "100"});
  ASSERT_NE(w.Id, 0u);
  platform::TDisplay display(x.Display());
  platform::TScreenSource screenSource(display);
  auto s = screenSource.Grab(TRect{500, 100, 100, 50});
  ASSERT_TRUE(s);
  EXPECT_NE(PixelAt(*s, 10, 10), QC_COLOUR_TOP_LEFT);  // nothing painted on the screen

  TWindowSource source(display, w.Id, TWindowPart::wpClient);
  auto picture = source.Grab(TRect{0, 0, 200, 100});
  ASSERT_TRUE(picture);
  ExpectQuarters(*picture, 0, 0, 100, 50);  // 60 columns of it lie beyond the screen's edge

  xcb_disconnect(cm);
}

TEST(WindowQueries, ForegroundWindowIsTheActiveOne) {
  XvfbServer x(Screen(640, 480, true));
  ColourWindow a = StartColourWindow(x, {"--x", "10", "--y", "10", "--title", "first"});
  ColourWindow b = StartColourWindow(x, {"--x", "300", "--y", "200", "--title", "second"});
  ASSERT_NE(a.Id, 0u);
  ASSERT_NE(b.Id, 0u);
  platform::TDisplay display(x.Display());
  for (platform::TWindowHandle id : {a.Id, b.Id, a.Id}) {
    ASSERT_TRUE(XDoTool(x, {"windowactivate", "--sync", std::to_string(id)}));
    EXPECT_TRUE(Eventually([&] { return platform::ForegroundWindow(display) == id; }));
  }
}

TEST(WindowQueries, WithoutAWindowManagerTheFocusedWindowIsInFront) {
  XvfbServer x(Screen(640, 480));
  ColourWindow a = StartColourWindow(x, {"--x", "10", "--y", "10"});
  ASSERT_NE(a.Id, 0u);
  platform::TDisplay display(x.Display());
  EXPECT_EQ(platform::WindowRect(display, a.Id), (TRect{10, 10, 200, 160}));
  EXPECT_EQ(platform::ClientRect(display, a.Id), (TRect{10, 10, 200, 160}));
  ASSERT_TRUE(XDoTool(x, {"windowfocus", "--sync", std::to_string(a.Id)}));
  EXPECT_EQ(platform::ForegroundWindow(display), a.Id);
}

}  // namespace
}  // namespace qc::test
