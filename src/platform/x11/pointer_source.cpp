#include "platform/x11/pointer_source.h"

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>

#include "platform/x11/x11_error.h"
#include "platform/x11/x11_internal.h"

namespace qc::platform {
namespace {

// Real cursors are at most a few hundred pixels wide; anything larger is a server answering
// nonsense and is not copied.
constexpr int32_t kMaxPointerSide = 1024;

template <typename T>
using TReply = std::unique_ptr<T, decltype(&std::free)>;
template <typename T>
TReply<T> Owned(T* reply) {
  return TReply<T>(reply, &std::free);
}

bool Contains(const TRect& r, int32_t x, int32_t y) {
  return x >= r.Left && y >= r.Top && int64_t{x} < int64_t{r.Left} + r.Width &&
         int64_t{y} < int64_t{r.Top} + r.Height;
}

}  // namespace

struct TX11PointerSource::TImpl {
  const TDisplay& Display;
  xcb_connection_t* C = nullptr;
  uint32_t Root = 0;
  uint8_t CursorNotify = 0;  // the response type of XFixes' cursor notice
  TWindowHandle Window = kNoWindow;
  TWindowPart Part = TWindowPart::wpWhole;
  TRect Monitor;           // the screen's area on the root window
  uint32_t WindowTop = 0;  // the root's child holding the window, as last looked up
  TPointerImage Image;
  // The position asked for at the end of the last call, sent with the next frame's grab.
  bool Asked = false;
  xcb_query_pointer_cookie_t Next{};

  explicit TImpl(const TDisplay& display) : Display(display) {}

  // Replaces Image with the current cursor; an empty image when the server's answer is unusable.
  void FetchImage() {
    Image.Width = Image.Height = 0;
    auto r = Owned(xcb_xfixes_get_cursor_image_reply(C, xcb_xfixes_get_cursor_image(C), nullptr));
    if (!r) return;
    const int32_t w = r->width, h = r->height;
    const int length = xcb_xfixes_get_cursor_image_cursor_image_length(r.get());
    if (w <= 0 || h <= 0 || w > kMaxPointerSide || h > kMaxPointerSide || length < w * h) return;
    const uint32_t* pixels = xcb_xfixes_get_cursor_image_cursor_image(r.get());
    Image.Pixels.assign(pixels, pixels + static_cast<size_t>(w) * static_cast<size_t>(h));
    Image.Width = w;
    Image.Height = h;
    Image.HotX = r->xhot;
    Image.HotY = r->yhot;
  }
};

TX11PointerSource::TX11PointerSource(const TDisplay& display, TWindowHandle window,
                                     TWindowPart part)
    : P(std::make_unique<TImpl>(display)) {
  P->C = x11::Connection(display);
  P->Root = display.RootWindow();
  P->Window = window;
  P->Part = part == TWindowPart::wpWhole ? part : TWindowPart::wpClient;
  P->Monitor = display.PrimaryMonitor();

  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(P->C, &xcb_xfixes_id);
  if (!ext || !ext->present) throw EX11Error("the X display has no XFixes extension");
  // A client must say which version it speaks before XFixes answers anything else.
  auto version = Owned(xcb_xfixes_query_version_reply(
      P->C, xcb_xfixes_query_version(P->C, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION),
      nullptr));
  if (!version || version->major_version < 1)
    throw EX11Error("the X display's XFixes cannot report the cursor");
  P->CursorNotify = static_cast<uint8_t>(ext->first_event + XCB_XFIXES_CURSOR_NOTIFY);
  // Asked before the first image, so that no change in between goes unnoticed.
  xcb_xfixes_select_cursor_input(P->C, P->Root, XCB_XFIXES_CURSOR_NOTIFY_MASK_DISPLAY_CURSOR);
  P->FetchImage();
}

TX11PointerSource::~TX11PointerSource() {
  if (P->Asked) xcb_discard_reply(P->C, P->Next.sequence);
  // The connection outlives this source: no more notices for it, and none left waiting.
  xcb_xfixes_select_cursor_input(P->C, P->Root, 0);
  xcb_flush(P->C);
  while (xcb_generic_event_t* event = xcb_poll_for_event(P->C)) std::free(event);
}

std::optional<TPointerPlacement> TX11PointerSource::Locate() {
  TImpl& p = *P;
  const xcb_query_pointer_cookie_t where = p.Asked ? p.Next : xcb_query_pointer(p.C, p.Root);
  // The next frame's question goes out unflushed, so that the server answers it together with
  // that frame's grab: no round trip of its own, and the position of the moment of the grab.
  struct TAskNext {
    TImpl& Impl;
    ~TAskNext() {
      Impl.Next = xcb_query_pointer(Impl.C, Impl.Root);
      Impl.Asked = true;
    }
  } askNext{p};
  p.Asked = false;

  std::optional<x11::TWindowPlacement> placement;
  if (p.Window != kNoWindow) placement = x11::LocateWindowPart(p.Display, p.Window, p.Part);
  auto pointer = Owned(xcb_query_pointer_reply(p.C, where, nullptr));

  // Notices the server sent before that answer have been read with it: taken from the queue
  // without another look at the socket. However many changes came, the image is fetched once.
  bool changed = false;
  while (xcb_generic_event_t* event = xcb_poll_for_queued_event(p.C)) {
    if ((event->response_type & 0x7F) == p.CursorNotify) changed = true;
    std::free(event);
  }
  if (changed) p.FetchImage();
  if (!pointer || !pointer->same_screen) return std::nullopt;
  if (p.Image.Width <= 0) return std::nullopt;

  TRect area = p.Monitor;
  if (p.Window != kNoWindow) {
    // Drawn only while the pointer is over the captured part of the window, and the top-level
    // window under it is the window's own (not another one covering it there).
    if (!placement || !Contains(placement->Root, pointer->root_x, pointer->root_y))
      return std::nullopt;
    if (pointer->child == XCB_WINDOW_NONE || pointer->child != p.WindowTop) {
      // Looked up again only when it differs: the window may have been given a new frame.
      p.WindowTop =
          x11::TopLevelAncestor(p.C, p.Root, placement->Drawable).value_or(XCB_WINDOW_NONE);
      if (p.WindowTop == XCB_WINDOW_NONE || pointer->child != p.WindowTop) return std::nullopt;
    }
    area = placement->Root;
  }
  return TPointerPlacement{&p.Image, pointer->root_x - p.Image.HotX - area.Left,
                           pointer->root_y - p.Image.HotY - area.Top};
}

}  // namespace qc::platform
