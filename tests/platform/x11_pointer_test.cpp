// The pointer source on a private display: Xvfb's own cursor image, a new image fetched when
// another cursor is shown, positions in the screen's and in a window's coordinates, and a window
// recording that sees the pointer only over the window's uncovered part.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

#include "platform/x11/display.h"
#include "platform/x11/pointer_source.h"
#include "platform/x11/window_queries.h"
#include "platform/x11_helpers.h"

namespace qc::test {
namespace {

using platform::TPointerPlacement;
using platform::TRect;
using platform::TWindowPart;
using platform::TX11PointerSource;

// A plain window of our own on the display, with the cursor font's glyph (when not 0) as its
// cursor; override-redirect windows stay where they are put, above the others.
class TPlainWindow {
 public:
  TPlainWindow(const std::string& display, TRect r, uint16_t glyph, bool overrideRedirect) {
    C = xcb_connect(display.c_str(), nullptr);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(C)).data;
    uint32_t cursor = 0;
    if (glyph != 0) {
      const uint32_t font = xcb_generate_id(C);
      xcb_open_font(C, font, 6, "cursor");
      cursor = xcb_generate_id(C);
      xcb_create_glyph_cursor(C, cursor, font, font, glyph, static_cast<uint16_t>(glyph + 1), 0, 0,
                              0, 65535, 65535, 65535);
      xcb_close_font(C, font);
    }
    Id = xcb_generate_id(C);
    const uint32_t values[] = {screen->white_pixel, overrideRedirect ? 1u : 0u, cursor};
    xcb_create_window(
        C, XCB_COPY_FROM_PARENT, Id, screen->root, static_cast<int16_t>(r.Left),
        static_cast<int16_t>(r.Top), static_cast<uint16_t>(r.Width),
        static_cast<uint16_t>(r.Height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
        XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | (cursor ? uint32_t{XCB_CW_CURSOR} : 0u),
        values);
    xcb_map_window(C, Id);
    std::free(
        xcb_get_input_focus_reply(C, xcb_get_input_focus(C), nullptr));  // mapped once this returns
  }
  ~TPlainWindow() { xcb_disconnect(C); }
  TPlainWindow(const TPlainWindow&) = delete;
  TPlainWindow& operator=(const TPlainWindow&) = delete;

 private:
  xcb_connection_t* C = nullptr;
  uint32_t Id = 0;
};

constexpr uint16_t kHandGlyph = 60;  // XC_hand2

std::vector<uint32_t> Pixels(const TPointerPlacement& p) { return p.Image->Pixels; }

TEST(PointerSource, ScreenPointerAndANewImageOnEachCursorChange) {
  XvfbServer x(Screen(640, 480));
  platform::TDisplay display(x.Display());
  TX11PointerSource pointer(display);

  ASSERT_TRUE(XDoTool(x, {"mousemove", "100", "50"}));
  std::optional<TPointerPlacement> at;
  ASSERT_TRUE(Eventually([&] {
    at = pointer.Locate();
    return at && at->Left == 100 - 7;
  }));
  // Xvfb's cursor without a window manager: the core font's X, 16 × 16, hot spot in the middle,
  // opaque white outline around opaque black.
  ASSERT_EQ(at->Image->Width, 16);
  ASSERT_EQ(at->Image->Height, 16);
  EXPECT_EQ(at->Image->HotX, 7);
  EXPECT_EQ(at->Image->HotY, 7);
  EXPECT_EQ(at->Top, 50 - 7);
  EXPECT_EQ(at->Image->Pixels[0], 0xFFFFFFFFu);
  EXPECT_EQ(at->Image->Pixels[16 + 1], 0xFF000000u);
  EXPECT_EQ(at->Image->Pixels[6], 0u);
  const std::vector<uint32_t> xCursor = Pixels(*at);

  // Over a window with a cursor of its own the server reports the change and the image follows.
  TPlainWindow hand(x.Display(), TRect{200, 150, 100, 80}, kHandGlyph, false);
  ASSERT_TRUE(XDoTool(x, {"mousemove", "250", "190"}));
  ASSERT_TRUE(Eventually([&] {
    at = pointer.Locate();
    return at && Pixels(*at) != xCursor;
  }));
  EXPECT_EQ(at->Left, 250 - at->Image->HotX);
  EXPECT_EQ(at->Top, 190 - at->Image->HotY);
  // Moving within the window keeps the image and moves the place.
  ASSERT_TRUE(XDoTool(x, {"mousemove", "260", "200"}));
  ASSERT_TRUE(Eventually([&] {
    at = pointer.Locate();
    return at && at->Left == 260 - at->Image->HotX;
  }));
  EXPECT_NE(Pixels(*at), xCursor);

  ASSERT_TRUE(XDoTool(x, {"mousemove", "20", "30"}));
  ASSERT_TRUE(Eventually([&] {
    at = pointer.Locate();
    return at && Pixels(*at) == xCursor;
  }));
  EXPECT_EQ(at->Left, 20 - 7);
  EXPECT_EQ(at->Top, 30 - 7);
}

TEST(PointerSource, WindowPointerOnlyOverTheUncoveredCapturedPart) {
  XvfbServer x(Screen(800, 600, true));
  ColourWindow w =
      StartColourWindow(x, {"--x", "100", "--y", "80", "--width", "240", "--height", "160"});
  ASSERT_NE(w.Id, 0u);
  platform::TDisplay display(x.Display());
  std::optional<TRect> client, whole;
  ASSERT_TRUE(Eventually([&] {
    client = platform::ClientRect(display, w.Id);
    whole = platform::WindowRect(display, w.Id);
    return client && whole && whole->Height > client->Height;
  }));
  // One pointer source per connection: it takes the connection's cursor notices.
  platform::TDisplay display2(x.Display());
  TX11PointerSource clientPointer(display, w.Id, TWindowPart::wpClient);
  TX11PointerSource wholePointer(display2, w.Id, TWindowPart::wpWhole);
  auto moveTo = [&](int px, int py) {
    ASSERT_TRUE(XDoTool(x, {"mousemove", std::to_string(px), std::to_string(py)}));
  };
  // The hot spot at (px, py) seen from an area whose top-left corner is at (ax, ay).
  auto seenAt = [](TX11PointerSource& p, int px, int py, int ax, int ay) {
    return Eventually([&] {
      std::optional<TPointerPlacement> at = p.Locate();
      return at && at->Left == px - at->Image->HotX - ax && at->Top == py - at->Image->HotY - ay;
    });
  };
  auto unseen = [](TX11PointerSource& p) { return Eventually([&] { return !p.Locate(); }); };

  // Inside the client area: both parts see it, each in its own coordinates.
  int px = client->Left + 10, py = client->Top + 20;
  moveTo(px, py);
  EXPECT_TRUE(seenAt(clientPointer, px, py, client->Left, client->Top));
  EXPECT_TRUE(seenAt(wholePointer, px, py, whole->Left, whole->Top));

  // On the title bar: part of the whole window, not of the client area.
  px = client->Left + 30;
  py = (whole->Top + client->Top) / 2;
  moveTo(px, py);
  EXPECT_TRUE(seenAt(wholePointer, px, py, whole->Left, whole->Top));
  EXPECT_TRUE(unseen(clientPointer));

  // Beside the window: neither.
  moveTo(whole->Left + whole->Width + 20, client->Top + 20);
  EXPECT_TRUE(unseen(clientPointer));
  EXPECT_TRUE(unseen(wholePointer));

  // Over another window that covers the client area there: neither, though the place lies inside.
  TPlainWindow cover(x.Display(), TRect{client->Left + 100, client->Top + 60, 60, 60}, 0, true);
  moveTo(client->Left + 130, client->Top + 90);
  EXPECT_TRUE(unseen(clientPointer));
  EXPECT_TRUE(unseen(wholePointer));
  px = client->Left + 90;
  py = client->Top + 90;
  moveTo(px, py);
  EXPECT_TRUE(seenAt(clientPointer, px, py, client->Left, client->Top));
}

}  // namespace
}  // namespace qc::test
