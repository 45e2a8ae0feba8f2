#pragma once
// Questions about windows on the display. Screen coordinates have their origin at the primary
// monitor's top-left corner, like the screen source's capture area.

#include <optional>

#include "platform/x11/display.h"
#include "platform/x11/x11_types.h"

namespace qc::platform {

// Thread-safe. The window in the foreground: the window manager's active window
// (_NET_ACTIVE_WINDOW); without a window manager, the top-level window holding the keyboard
// focus. kNoWindow when there is none.
TWindowHandle ForegroundWindow(const TDisplay& display);

// Thread-safe. The whole window (frame and title bar of the window manager included) in screen
// coordinates. Empty when the window does not exist.
std::optional<TRect> WindowRect(const TDisplay& display, TWindowHandle window);

// Thread-safe. The client area (the application's window itself) in screen coordinates. Empty
// when the window does not exist.
std::optional<TRect> ClientRect(const TDisplay& display, TWindowHandle window);

// Thread-safe. The primary screen's width and height (Left and Top are 0).
TRect PrimaryScreenRect(const TDisplay& display);

}  // namespace qc::platform
