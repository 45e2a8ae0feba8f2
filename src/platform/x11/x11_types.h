#pragma once
// Plain types of the X11 layer that the rest of the program sees. No X11 header behind them.

#include <cstdint>

namespace qc::platform {

// An X window id. 0 stands for "no window" (the whole screen is captured then).
using TWindowHandle = uint32_t;
inline constexpr TWindowHandle kNoWindow = 0;

// Which part of a window is captured: the whole window with the window manager's frame and title
// bar, or the client area (the application's own window).
enum class TWindowPart : uint8_t { wpWhole = 0, wpClient = 1 };

// A rectangle: left, top, width, height, in pixels.
struct TRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Width = 0;
  int32_t Height = 0;

  friend bool operator==(const TRect&, const TRect&) = default;
};

// A 32-bit picture somebody else owns: 4 bytes per pixel in the order blue, green, red, unused
// (the unused byte holds anything); rows top-down, Stride bytes apart.
struct TPictureView {
  const uint8_t* Bits = nullptr;
  int32_t Stride = 0;
  int32_t Width = 0;
  int32_t Height = 0;

  const uint8_t* Row(int32_t y) const { return Bits + static_cast<intptr_t>(y) * Stride; }
};

}  // namespace qc::platform
