/*
 * Reads window properties and walks the window tree over an xcb connection, waiting for each reply
 * and freeing it through TReply. ReadProperty turns a get-property reply into a TProperty cut to
 * the length the reply declares, Items32 splits a 32-bit property into items, and TopLevelAncestor
 * climbs parents up to the root's child.
 */
#include "platform/x11/x11_internal.h"

#include <xcb/xcb.h>

#include <cstring>

namespace qc::platform::x11 {

std::vector<uint32_t> TProperty::Items32() const {
  std::vector<uint32_t> items;
  // 8- and 16-bit properties give no items rather than being read as 32-bit data.
  if (Format != 32) return items;
  // Trailing bytes that make no whole item are dropped: 10 bytes give 2 items.
  items.resize(Data.size() / 4);
  if (!items.empty()) std::memcpy(items.data(), Data.data(), items.size() * 4);
  return items;
}

std::optional<TProperty> ReadProperty(xcb_connection_t* c, uint32_t window, uint32_t atom,
                                      uint32_t maxBytes) {
  if (atom == XCB_ATOM_NONE) return std::nullopt;
  // The length is asked for in 32-bit units, rounded up: maxBytes 5 asks for 2 units (8 bytes).
  TReply<xcb_get_property_reply_t> r(xcb_get_property_reply(
      c, xcb_get_property(c, 0, window, atom, XCB_GET_PROPERTY_TYPE_ANY, 0, (maxBytes + 3) / 4),
      nullptr));
  if (!r) return std::nullopt;
  std::optional<TProperty> result;
  if (r->type != XCB_ATOM_NONE && (r->format == 8 || r->format == 16 || r->format == 32)) {
    TProperty p;
    p.Type = r->type;
    p.Format = r->format;
    // The reply says how long its value is; never trust more than that.
    int bytes = xcb_get_property_value_length(r.get());
    // value_len counts items of the reply's format: 3 items of 16 bits are 6 bytes.
    size_t expected = static_cast<size_t>(r->value_len) * (r->format / 8);
    if (bytes >= 0 && static_cast<size_t>(bytes) >= expected) {
      const auto* v = static_cast<const uint8_t*>(xcb_get_property_value(r.get()));
      p.Data.assign(v, v + expected);
      result = std::move(p);
    }
  }
  return result;
}

std::optional<uint32_t> TopLevelAncestor(xcb_connection_t* c, uint32_t root, uint32_t window) {
  uint32_t current = window;
  // A window tree is shallow; the bound only guards against a server answering nonsense.
  for (int depth = 0; depth < 64; ++depth) {
    TReply<xcb_query_tree_reply_t> r(xcb_query_tree_reply(c, xcb_query_tree(c, current), nullptr));
    if (!r) return std::nullopt;
    const uint32_t parent = r->parent;
    // Tested after the query, so a missing window fails above; the root itself has no top-level
    // ancestor.
    if (current == root) return std::nullopt;
    if (parent == root || parent == XCB_WINDOW_NONE) return current;
    current = parent;
  }
  return std::nullopt;
}

}  // namespace qc::platform::x11
