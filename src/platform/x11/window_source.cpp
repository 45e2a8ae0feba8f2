#include "platform/x11/window_source.h"

#include <xcb/composite.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/x11/image_reader.h"
#include "platform/x11/x11_error.h"
#include "platform/x11/x11_internal.h"

namespace qc::platform {
namespace {

// The intersection of a and b; Width or Height 0 when they do not meet.
TRect Intersect(const TRect& a, const TRect& b) {
  int64_t l = std::max<int64_t>(a.Left, b.Left), t = std::max<int64_t>(a.Top, b.Top);
  int64_t r = std::min<int64_t>(int64_t{a.Left} + a.Width, int64_t{b.Left} + b.Width);
  int64_t bo = std::min<int64_t>(int64_t{a.Top} + a.Height, int64_t{b.Top} + b.Height);
  if (r <= l || bo <= t) return TRect{static_cast<int32_t>(l), static_cast<int32_t>(t), 0, 0};
  return TRect{static_cast<int32_t>(l), static_cast<int32_t>(t), static_cast<int32_t>(r - l),
               static_cast<int32_t>(bo - t)};
}

struct TWindowState {
  bool Viewable = false;
  int32_t X = 0, Y = 0;  // inside origin in root coordinates
  int32_t Width = 0, Height = 0, Border = 0;
};

// State of a window now; empty when it does not exist.
std::optional<TWindowState> QueryState(xcb_connection_t* c, uint32_t root, uint32_t window) {
  // Sent together, answered together: one round trip.
  auto ac = xcb_get_window_attributes(c, window);
  auto gc = xcb_get_geometry(c, window);
  auto tc = xcb_translate_coordinates(c, window, root, 0, 0);
  x11::TReply<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(c, ac, nullptr));
  x11::TReply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, gc, nullptr));
  x11::TReply<xcb_translate_coordinates_reply_t> t(xcb_translate_coordinates_reply(c, tc, nullptr));
  if (!a || !g || !t) return std::nullopt;
  return TWindowState{a->map_state == XCB_MAP_STATE_VIEWABLE,
                      t->dst_x,
                      t->dst_y,
                      g->width,
                      g->height,
                      g->border_width};
}

// True when the server speaks Composite 0.2 or later (window pixmaps); asked once per source.
bool HaveComposite(xcb_connection_t* c) {
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_composite_id);
  if (!ext || !ext->present) return false;
  x11::TReply<xcb_composite_query_version_reply_t> v(
      xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr));
  return v && (v->major_version > 0 || v->minor_version >= 2);
}

}  // namespace

TWindowSource::TWindowSource(const TDisplay& display, TWindowHandle window, TWindowPart part,
                             bool allowShm)
    : Display(display),
      Window(window),
      Part(part == TWindowPart::wpWhole ? part : TWindowPart::wpClient) {
  std::optional<x11::TWindowPlacement> placement = x11::LocateWindowPart(display, window, Part);
  if (!placement) {
    char id[16];
    std::snprintf(id, sizeof id, "0x%x", static_cast<unsigned>(window));
    throw EX11Error(std::string("window ") + id + " does not exist");
  }
  Area = TRect{0, 0, placement->Root.Width, placement->Root.Height};
  Reader = std::make_unique<x11::TImageReader>(
      display, static_cast<size_t>(Area.Width) * static_cast<size_t>(Area.Height), allowShm);
  CanRedirect = HaveComposite(x11::Connection(display));
  if (x11::CompositingManager(display) == XCB_WINDOW_NONE) {
    if (auto top = x11::TopLevelAncestor(x11::Connection(display), display.RootWindow(),
                                         placement->Drawable))
      RedirectTopLevel(*top);
  }
}

TWindowSource::~TWindowSource() { RedirectTopLevel(XCB_WINDOW_NONE); }

void TWindowSource::RedirectTopLevel(uint32_t top) {
  if (top == Redirected) return;
  xcb_connection_t* c = x11::Connection(Display);
  if (Redirected != XCB_WINDOW_NONE) {
    // The window may be gone by now; the server then has dropped the redirection itself.
    xcb_composite_unredirect_window(c, Redirected, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    xcb_flush(c);
    Redirected = XCB_WINDOW_NONE;
  }
  if (top == XCB_WINDOW_NONE || !CanRedirect) return;
  // Automatic redirection: the server keeps the window's own picture off the screen and still
  // shows it on the screen as before, so covered parts can be read from that picture.
  x11::TReply<xcb_generic_error_t> err(xcb_request_check(
      c, xcb_composite_redirect_window_checked(c, top, XCB_COMPOSITE_REDIRECT_AUTOMATIC)));
  if (!err) Redirected = top;
}

bool TWindowSource::UsesShm() const { return Reader->UsesShm(); }

std::optional<TPictureView> TWindowSource::Grab(const TRect& rect) {
  if (!InsideArea(rect)) return std::nullopt;
  xcb_connection_t* c = x11::Connection(Display);
  const uint32_t root = Display.RootWindow();

  // Where the window is now (it may have moved since the last frame).
  std::optional<x11::TWindowPlacement> placement = x11::LocateWindowPart(Display, Window, Part);
  if (!placement) return std::nullopt;
  const uint32_t drawable = placement->Drawable;
  std::optional<TWindowState> d = QueryState(c, root, drawable);
  if (!d || !d->Viewable) return std::nullopt;
  std::optional<uint32_t> topId = x11::TopLevelAncestor(c, root, drawable);
  if (!topId) return std::nullopt;
  std::optional<TWindowState> top = *topId == drawable ? d : QueryState(c, root, *topId);
  if (!top) return std::nullopt;

  // The wanted rectangle in the drawable's coordinates.
  const TRect wanted{rect.Left + placement->OffsetX, rect.Top + placement->OffsetY, rect.Width,
                     rect.Height};
  const TRect drawableOuter{-d->Border, -d->Border, d->Width + 2 * d->Border,
                            d->Height + 2 * d->Border};
  // The top-level window's outer rectangle, in the drawable's coordinates.
  const TRect topOuter{top->X - top->Border - d->X, top->Y - top->Border - d->Y,
                       top->Width + 2 * top->Border, top->Height + 2 * top->Border};

  std::optional<TPictureView> piece;
  TRect got;
  // A redirected top-level window has a picture of its own, complete even where the window is
  // covered or off the screen: the compositing manager's, or else the one asked for here. The
  // window manager may have put the window into a new frame since the last grab.
  const bool managerRuns = x11::CompositingManager(Display) != XCB_WINDOW_NONE;
  RedirectTopLevel(managerRuns ? uint32_t{XCB_WINDOW_NONE} : *topId);
  if (managerRuns || Redirected == *topId) {
    uint32_t pixmap = xcb_generate_id(c);
    x11::TReply<xcb_generic_error_t> err(
        xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, *topId, pixmap)));
    // An error: not redirected (the manager left this window alone), so the window is read.
    if (!err) {
      got = Intersect(Intersect(wanted, drawableOuter), topOuter);
      if (got.Width > 0 && got.Height > 0)
        piece = Reader->Read(pixmap, got.Left - topOuter.Left, got.Top - topOuter.Top, got.Width,
                             got.Height);
      xcb_free_pixmap(c, pixmap);
    }
  }
  if (!piece) {
    // Otherwise only what lies on the screen can be read from the window.
    x11::TReply<xcb_get_geometry_reply_t> rg(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, root), nullptr));
    const TRect onScreen{-d->X, -d->Y, rg ? rg->width : 0, rg ? rg->height : 0};
    got = Intersect(Intersect(Intersect(wanted, drawableOuter), topOuter), onScreen);
    if (got.Width > 0 && got.Height > 0) {
      piece = Reader->Read(drawable, got.Left, got.Top, got.Width, got.Height);
      if (!piece) return std::nullopt;  // the window went away in the meantime
    }
    // Nothing of it on the screen: the window still exists, its picture is black.
  }
  if (piece && got == wanted) return piece;

  // Only part of the rectangle could be read: put it into a black picture of the whole.
  Composed.assign(static_cast<size_t>(rect.Width) * static_cast<size_t>(rect.Height) * 4, 0);
  const int32_t stride = rect.Width * 4;
  if (piece) {
    for (int32_t y = 0; y < got.Height; ++y) {
      uint8_t* to = Composed.data() +
                    static_cast<size_t>(got.Top - wanted.Top + y) * static_cast<size_t>(stride) +
                    static_cast<size_t>(got.Left - wanted.Left) * 4;
      std::memcpy(to, piece->Row(y), static_cast<size_t>(got.Width) * 4);
    }
  }
  return TPictureView{Composed.data(), stride, rect.Width, rect.Height};
}

}  // namespace qc::platform
