#pragma once
// Helpers shared by the X11 layer's .cpp files. Not for use outside src/platform/x11.
// Only forward declarations here: the xcb headers stay in the .cpp files.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/x11/display.h"

struct xcb_connection_t;

namespace qc::platform::x11 {

// xcb hands out replies, errors, events and keycode lists allocated with malloc; this owns one.
struct TFreeWithFree {
  void operator()(void* p) const noexcept { std::free(p); }
};
template <class T>
using TReply = std::unique_ptr<T, TFreeWithFree>;

// The display's xcb connection and its default screen's root window. xcb connections are
// thread-safe; requests from several threads interleave correctly.
xcb_connection_t* Connection(const TDisplay& display);

// Thread-safe. The atom called name, interned once per display and remembered.
uint32_t Atom(const TDisplay& display, const char* name);

// One window property as read from the server.
struct TProperty {
  uint32_t Type = 0;   // the property's type atom
  uint8_t Format = 0;  // 8, 16 or 32 bits per item
  std::vector<uint8_t> Data;
  // The items of a 32-bit property (CARDINAL, WINDOW, ATOM).
  std::vector<uint32_t> Items32() const;
};

// Reads up to maxBytes of property atom of window (any type). Empty when the window or the
// property does not exist.
std::optional<TProperty> ReadProperty(xcb_connection_t* c, uint32_t window, uint32_t atom,
                                      uint32_t maxBytes = 65536);

// The root window's child that contains window (its window manager frame, or the window itself
// when it is a child of the root). Empty when the window does not exist.
std::optional<uint32_t> TopLevelAncestor(xcb_connection_t* c, uint32_t root, uint32_t window);

// Where a part of a window lies: Drawable is the window its picture is read from (the frame for the
// whole window, when the window manager has one; else the window itself); the part's top-left
// corner is at (OffsetX, OffsetY) from Drawable's inside origin (negative over a border). Root is
// the part's rectangle in root window coordinates now.
struct TWindowPlacement {
  uint32_t Drawable = 0;
  int32_t OffsetX = 0;
  int32_t OffsetY = 0;
  TRect Root;
};

// Empty when the window does not exist.
std::optional<TWindowPlacement> LocateWindowPart(const TDisplay& display, TWindowHandle window,
                                                 TWindowPart part);

// The compositing manager's selection owner of the default screen, or 0 when none runs.
uint32_t CompositingManager(const TDisplay& display);

}  // namespace qc::platform::x11
