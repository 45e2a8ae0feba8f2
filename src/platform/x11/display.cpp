/*
 * Opens one X connection per TDisplay and answers questions about its screen: the root window, the
 * primary monitor's rectangle, interned atoms and the compositing manager's window. The
 * constructor picks the screen and records whether RandR 1.5 monitors can be asked for. Without
 * them, PrimaryMonitor falls back to the whole screen. The x11 helpers reach the connection
 * through Impl(), and Atom caches names under a mutex so several threads may ask.
 */
#include "platform/x11/display.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/x11/x11_error.h"
#include "platform/x11/x11_internal.h"

namespace qc::platform {

struct TDisplay::TImpl {
  xcb_connection_t* Conn = nullptr;
  // Points into the connection's setup data, so it is valid only while Conn is open.
  xcb_screen_t* Screen = nullptr;
  int ScreenNumber = 0;
  std::string Name;
  bool HaveRandr15 = false;
  std::mutex AtomLock;
  std::unordered_map<std::string, uint32_t> Atoms;  // guarded by AtomLock
};

TDisplay::TDisplay(const std::string& name) : P(std::make_unique<TImpl>()) {
  std::string display = name;
  if (display.empty()) {
    const char* env = std::getenv("DISPLAY");
    if (!env || !*env) throw EX11Error("no X display: DISPLAY is not set");
    display = env;
  }
  int screen = 0;
  xcb_connection_t* c = xcb_connect(display.c_str(), &screen);
  // xcb_connect returns a connection object even on failure, and that object still has to be
  // disconnected.
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    throw EX11Error("cannot open X display '" + display + "'");
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  // xcb_connect takes the screen number from the display string, so ":0.1" gives 1. A display with
  // fewer roots than that throws below.
  for (int i = 0; i < screen && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) {
    xcb_disconnect(c);
    throw EX11Error("X display '" + display + "' has no screen " + std::to_string(screen));
  }
  P->Conn = c;
  P->Screen = it.data;
  P->ScreenNumber = screen;
  P->Name = display;

  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_randr_id);
  if (ext && ext->present) {
    x11::TReply<xcb_randr_query_version_reply_t> v(
        xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
    if (v)
      P->HaveRandr15 = v->major_version > 1 || (v->major_version == 1 && v->minor_version >= 5);
  }
}

TDisplay::~TDisplay() { xcb_disconnect(P->Conn); }

const std::string& TDisplay::Name() const { return P->Name; }

TWindowHandle TDisplay::RootWindow() const { return P->Screen->root; }

TRect TDisplay::PrimaryMonitor() const {
  TRect whole{0, 0, P->Screen->width_in_pixels, P->Screen->height_in_pixels};
  if (!P->HaveRandr15) return whole;
  x11::TReply<xcb_randr_get_monitors_reply_t> r(xcb_randr_get_monitors_reply(
      P->Conn, xcb_randr_get_monitors(P->Conn, P->Screen->root, 1), nullptr));
  if (!r) return whole;
  // first is the fallback when no monitor with a non-zero size is marked primary.
  std::optional<TRect> first, primary;
  for (auto it = xcb_randr_get_monitors_monitors_iterator(r.get()); it.rem;
       xcb_randr_monitor_info_next(&it)) {
    const xcb_randr_monitor_info_t* m = it.data;
    if (m->width == 0 || m->height == 0) continue;
    TRect rect{m->x, m->y, m->width, m->height};
    if (!first) first = rect;
    if (m->primary && !primary) primary = rect;
  }
  if (primary) return *primary;
  if (first) return *first;
  return whole;
}

namespace x11 {

xcb_connection_t* Connection(const TDisplay& display) { return display.Impl().Conn; }

uint32_t Atom(const TDisplay& display, const char* name) {
  TDisplay::TImpl& d = display.Impl();
  {
    std::lock_guard lock(d.AtomLock);
    auto found = d.Atoms.find(name);
    if (found != d.Atoms.end()) return found->second;
  }
  // The round trip runs without the lock. Two threads interning one name at once both get the
  // server's single value, and emplace keeps the first.
  TReply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
      d.Conn, xcb_intern_atom(d.Conn, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
  const uint32_t atom = r ? r->atom : uint32_t{XCB_ATOM_NONE};
  // XCB_ATOM_NONE is not cached, so a failed lookup is asked again next time.
  if (atom != XCB_ATOM_NONE) {
    std::lock_guard lock(d.AtomLock);
    d.Atoms.emplace(name, atom);
  }
  return atom;
}

uint32_t CompositingManager(const TDisplay& display) {
  TDisplay::TImpl& d = display.Impl();
  // A compositing manager owns the selection _NET_WM_CM_S<screen>. No owner, or a failed reply,
  // gives XCB_WINDOW_NONE.
  std::string selection = "_NET_WM_CM_S" + std::to_string(d.ScreenNumber);
  uint32_t atom = Atom(display, selection.c_str());
  TReply<xcb_get_selection_owner_reply_t> r(
      xcb_get_selection_owner_reply(d.Conn, xcb_get_selection_owner(d.Conn, atom), nullptr));
  return r ? r->owner : uint32_t{XCB_WINDOW_NONE};
}

}  // namespace x11
}  // namespace qc::platform
