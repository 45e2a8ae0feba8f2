#pragma once
// Plain types of the X11 layer that the rest of the program sees. No X11 header behind them.

#include <cstdint>

#include "platform/picture.h"

namespace qc::platform {

// An X window id. 0 stands for "no window" (the whole screen is captured then).
using TWindowHandle = uint32_t;
inline constexpr TWindowHandle kNoWindow = 0;

// Which part of a window is captured: the whole window with the window manager's frame and title
// bar, or the client area (the application's own window).
enum class TWindowPart : uint8_t { wpWhole = 0, wpClient = 1 };

}  // namespace qc::platform
