#include "platform/x11/window_list.h"

#include <xcb/res.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "platform/posix/process_name.h"
#include "platform/x11/text_property.h"
#include "platform/x11/x11_internal.h"

namespace qc::platform {
namespace {

// Titles longer than this are cut, at a character boundary.
constexpr size_t kMaxTitleCharacters = 254;
// The longest title read from the server, in bytes (254 characters of up to 4 bytes each).
constexpr uint32_t kMaxTitleBytes = 1024;

// Cuts s after max characters (s is valid UTF-8); a cut multi-byte tail from the server's
// length limit is dropped too.
std::string CutCharacters(const std::string& s, size_t max) {
  size_t chars = 0, i = 0;
  while (i < s.size() && chars < max) {
    auto b = static_cast<unsigned char>(s[i]);
    i += b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : 4;
    ++chars;
  }
  return s.substr(0, std::min(i, s.size()));
}

// A text property as UTF-8, by its type: STRING, UTF8_STRING, COMPOUND_TEXT; other types are
// taken as the client's locale encoding. A title cut in the middle of a character by the length
// limit loses the broken tail.
std::string TextOf(const TDisplay& display, const x11::TProperty& p) {
  if (p.Format != 8) return {};
  std::string_view bytes(reinterpret_cast<const char*>(p.Data.data()), p.Data.size());
  // Some programs end the title with NULs.
  while (!bytes.empty() && bytes.back() == '\0') bytes.remove_suffix(1);
  x11::TTextEncoding encoding = x11::TTextEncoding::teCString;
  if (p.Type == XCB_ATOM_STRING)
    encoding = x11::TTextEncoding::teString;
  else if (p.Type == x11::Atom(display, "UTF8_STRING"))
    encoding = x11::TTextEncoding::teUtf8String;
  else if (p.Type == x11::Atom(display, "COMPOUND_TEXT"))
    encoding = x11::TTextEncoding::teCompoundText;
  return x11::TextPropertyToUtf8(bytes, encoding);
}

std::string ReadTitle(const TDisplay& display, TWindowHandle window) {
  xcb_connection_t* c = x11::Connection(display);
  std::optional<x11::TProperty> net =
      x11::ReadProperty(c, window, x11::Atom(display, "_NET_WM_NAME"), kMaxTitleBytes);
  std::string title;
  if (net && net->Type == x11::Atom(display, "UTF8_STRING")) title = TextOf(display, *net);
  if (title.empty()) {
    std::optional<x11::TProperty> old =
        x11::ReadProperty(c, window, XCB_ATOM_WM_NAME, kMaxTitleBytes);
    if (old) title = TextOf(display, *old);
  }
  return CutCharacters(title, kMaxTitleCharacters);
}

// The process id of the client that made window, as the X-Resource extension (1.2) knows it:
// for clients that do not set _NET_WM_PID (xlogo, Tk). 0 when unknown, e.g. a client on another
// machine.
uint32_t ClientProcessId(const TDisplay& display, TWindowHandle window) {
  xcb_connection_t* c = x11::Connection(display);
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_res_id);
  if (!ext || !ext->present) return 0;
  x11::TReply<xcb_res_query_version_reply_t> v(
      xcb_res_query_version_reply(c, xcb_res_query_version(c, 1, 2), nullptr));
  if (!v || (v->server_major == 1 && v->server_minor < 2) || v->server_major < 1) return 0;
  xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
  x11::TReply<xcb_res_query_client_ids_reply_t> ids(
      xcb_res_query_client_ids_reply(c, xcb_res_query_client_ids(c, 1, &spec), nullptr));
  if (!ids) return 0;
  for (auto it = xcb_res_query_client_ids_ids_iterator(ids.get()); it.rem;
       xcb_res_client_id_value_next(&it)) {
    if (!(it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID)) continue;
    if (xcb_res_client_id_value_value_length(it.data) < 1) continue;
    return *xcb_res_client_id_value_value(it.data);
  }
  return 0;
}

bool HasWindowManager(const TDisplay& display) {
  xcb_connection_t* c = x11::Connection(display);
  const uint32_t check = x11::Atom(display, "_NET_SUPPORTING_WM_CHECK");
  auto onRoot = x11::ReadProperty(c, display.RootWindow(), check, 4);
  if (!onRoot || onRoot->Type != XCB_ATOM_WINDOW) return false;
  auto items = onRoot->Items32();
  if (items.empty()) return false;
  // A manager that has gone leaves the property behind; its check window then is gone too.
  auto onChild = x11::ReadProperty(c, items[0], check, 4);
  if (!onChild) return false;
  auto childItems = onChild->Items32();
  return !childItems.empty() && childItems[0] == items[0];
}

std::vector<TWindowHandle> CandidateWindows(const TDisplay& display) {
  xcb_connection_t* c = x11::Connection(display);
  std::vector<TWindowHandle> result;
  if (HasWindowManager(display)) {
    auto list =
        x11::ReadProperty(c, display.RootWindow(), x11::Atom(display, "_NET_CLIENT_LIST"), 1 << 20);
    if (list && list->Type == XCB_ATOM_WINDOW) {
      for (uint32_t w : list->Items32()) result.push_back(w);
      return result;
    }
  }
  x11::TReply<xcb_query_tree_reply_t> tree(
      xcb_query_tree_reply(c, xcb_query_tree(c, display.RootWindow()), nullptr));
  if (!tree) return result;
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  const int count = xcb_query_tree_children_length(tree.get());
  for (int i = 0; i < count; ++i) result.push_back(children[i]);
  return result;
}

// Visible: mapped, or minimised by the window manager (WM_STATE iconic), as a minimised window
// still counts as shown. Override-redirect windows (menus, tooltips) are no one's target.
bool IsVisibleTopLevel(const TDisplay& display, TWindowHandle w) {
  xcb_connection_t* c = x11::Connection(display);
  x11::TReply<xcb_get_window_attributes_reply_t> a(
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr));
  if (!a) return false;
  if (a->override_redirect) return false;
  if (a->map_state == XCB_MAP_STATE_VIEWABLE) return true;
  const uint32_t wmState = x11::Atom(display, "WM_STATE");
  auto state = x11::ReadProperty(c, w, wmState, 8);
  if (!state || state->Type != wmState) return false;
  auto items = state->Items32();
  constexpr uint32_t kIconicState = 3;
  return !items.empty() && items[0] == kIconicState;
}

unsigned char FoldCase(char ch) {
  auto b = static_cast<unsigned char>(ch);
  return b >= 'A' && b <= 'Z' ? static_cast<unsigned char>(b - 'A' + 'a') : b;
}

bool TitleLess(const TWindowEntry& a, const TWindowEntry& b) {
  auto byFold = [](char x, char y) { return FoldCase(x) < FoldCase(y); };
  if (std::lexicographical_compare(a.Title.begin(), a.Title.end(), b.Title.begin(), b.Title.end(),
                                   byFold))
    return true;
  if (std::lexicographical_compare(b.Title.begin(), b.Title.end(), a.Title.begin(), a.Title.end(),
                                   byFold))
    return false;
  return a.Handle < b.Handle;
}

}  // namespace

std::string WindowTitle(const TDisplay& display, TWindowHandle window) {
  return ReadTitle(display, window);
}

std::vector<TWindowEntry> ListTargetWindows(const TDisplay& display) {
  xcb_connection_t* c = x11::Connection(display);
  std::vector<TWindowEntry> entries;
  for (TWindowHandle w : CandidateWindows(display)) {
    if (!IsVisibleTopLevel(display, w)) continue;
    TWindowEntry e;
    e.Handle = w;
    e.Title = ReadTitle(display, w);
    if (e.Title.empty()) e.Title = kUntitledWindowTitle;
    auto pid = x11::ReadProperty(c, w, x11::Atom(display, "_NET_WM_PID"), 4);
    if (pid && pid->Type == XCB_ATOM_CARDINAL) {
      auto items = pid->Items32();
      if (!items.empty()) e.ProcessId = items[0];
    }
    if (e.ProcessId == 0) e.ProcessId = ClientProcessId(display, w);
    if (e.ProcessId != 0) e.ProgramName = ProcessFileName(e.ProcessId);
    entries.push_back(std::move(e));
  }
  std::sort(entries.begin(), entries.end(), TitleLess);
  return entries;
}

}  // namespace qc::platform
