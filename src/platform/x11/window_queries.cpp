/*
 * Finds where windows sit on the display and which one is in front, in root-window coordinates,
 * then shifts rectangles so the primary monitor's top-left is the origin. LocateWindowPart is the
 * core: it measures the window itself, and for the whole window also its top-level ancestor (the
 * window manager's frame, if any), and returns that drawable with the rectangle's offset inside
 * it. WindowRect and ClientRect wrap it and convert the result with ToScreen.
 */
#include "platform/x11/window_queries.h"

#include <xcb/xcb.h>

#include "platform/x11/x11_internal.h"

namespace qc::platform {
namespace x11 {
namespace {

struct TGeometry {
  int32_t X = 0, Y = 0;  // inside origin in root coordinates
  int32_t Width = 0, Height = 0, Border = 0;
};

// Size and root position of a window's inside area; empty when it does not exist.
std::optional<TGeometry> QueryGeometry(xcb_connection_t* c, uint32_t root, uint32_t window) {
  // Both requests go out before either reply is awaited, so the two answers cost one round trip.
  auto gc = xcb_get_geometry(c, window);
  auto tc = xcb_translate_coordinates(c, window, root, 0, 0);
  TReply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, gc, nullptr));
  TReply<xcb_translate_coordinates_reply_t> t(xcb_translate_coordinates_reply(c, tc, nullptr));
  if (!g || !t) return std::nullopt;
  // The translated origin (0,0) is the inside corner; width and height leave out the border.
  return TGeometry{t->dst_x, t->dst_y, g->width, g->height, g->border_width};
}

}  // namespace

std::optional<TWindowPlacement> LocateWindowPart(const TDisplay& display, TWindowHandle window,
                                                 TWindowPart part) {
  xcb_connection_t* c = Connection(display);
  const uint32_t root = display.RootWindow();
  // The root window and kNoWindow have no frame or top-level ancestor to measure.
  if (window == kNoWindow || window == root) return std::nullopt;
  std::optional<TGeometry> client = QueryGeometry(c, root, window);
  if (!client) return std::nullopt;
  if (part == TWindowPart::wpClient)
    return TWindowPlacement{window, 0, 0,
                            TRect{client->X, client->Y, client->Width, client->Height}};

  std::optional<uint32_t> top = TopLevelAncestor(c, root, window);
  if (!top) return std::nullopt;
  // A window that is its own top-level ancestor (no frame) reuses its geometry instead of asking
  // the server again.
  std::optional<TGeometry> frame = *top == window ? client : QueryGeometry(c, root, *top);
  if (!frame) return std::nullopt;

  std::optional<TProperty> extents =
      ReadProperty(c, window, Atom(display, "_NET_FRAME_EXTENTS"), 16);
  std::vector<uint32_t> e = extents ? extents->Items32() : std::vector<uint32_t>{};
  TRect rect;
  // Extents beyond any real decoration are a broken property; fall back to the frame window then.
  if (e.size() == 4 && e[0] < 4096 && e[1] < 4096 && e[2] < 4096 && e[3] < 4096) {
    const auto l = static_cast<int32_t>(e[0]), r = static_cast<int32_t>(e[1]);
    const auto t = static_cast<int32_t>(e[2]), b = static_cast<int32_t>(e[3]);
    // E.g. client at (100,50), 800x600, extents left 2, right 2, top 30, bottom 2 gives (98,20),
    // 804x632.
    rect = TRect{client->X - l, client->Y - t, client->Width + l + r, client->Height + t + b};
  } else {
    // The frame's outer rectangle: its border is added on every side.
    rect = TRect{frame->X - frame->Border, frame->Y - frame->Border,
                 frame->Width + 2 * frame->Border, frame->Height + 2 * frame->Border};
  }
  // The offsets place the rectangle's corner in the frame's inside coordinates; in the fallback
  // they are both -Border.
  return TWindowPlacement{*top, rect.Left - frame->X, rect.Top - frame->Y, rect};
}

}  // namespace x11

namespace {

TRect ToScreen(const TDisplay& display, TRect rootRect) {
  TRect monitor = display.PrimaryMonitor();
  // E.g. a primary monitor at (1920,0) turns root x 2000 into 80; windows on other monitors can
  // get negative coordinates.
  rootRect.Left -= monitor.Left;
  rootRect.Top -= monitor.Top;
  return rootRect;
}

}  // namespace

TWindowHandle ForegroundWindow(const TDisplay& display) {
  xcb_connection_t* c = x11::Connection(display);
  const uint32_t root = display.RootWindow();
  std::optional<x11::TProperty> active =
      x11::ReadProperty(c, root, x11::Atom(display, "_NET_ACTIVE_WINDOW"), 4);
  if (active && active->Type == XCB_ATOM_WINDOW) {
    std::vector<uint32_t> items = active->Items32();
    // An empty property means no active window; the keyboard focus is not consulted then.
    return items.empty() ? kNoWindow : items[0];
  }
  // No window manager: the focus window, or the top-level window that contains it.
  x11::TReply<xcb_get_input_focus_reply_t> f(
      xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  const uint32_t focus = f ? f->focus : uint32_t{XCB_WINDOW_NONE};
  // PointerRoot and None name no particular window.
  if (focus == XCB_WINDOW_NONE || focus == XCB_INPUT_FOCUS_POINTER_ROOT || focus == root)
    return kNoWindow;
  return x11::TopLevelAncestor(c, root, focus).value_or(kNoWindow);
}

std::optional<TRect> WindowRect(const TDisplay& display, TWindowHandle window) {
  auto placement = x11::LocateWindowPart(display, window, TWindowPart::wpWhole);
  if (!placement) return std::nullopt;
  return ToScreen(display, placement->Root);
}

std::optional<TRect> ClientRect(const TDisplay& display, TWindowHandle window) {
  auto placement = x11::LocateWindowPart(display, window, TWindowPart::wpClient);
  if (!placement) return std::nullopt;
  return ToScreen(display, placement->Root);
}

TRect PrimaryScreenRect(const TDisplay& display) {
  TRect monitor = display.PrimaryMonitor();
  return TRect{0, 0, monitor.Width, monitor.Height};
}

}  // namespace qc::platform
