#pragma once
// Plain picture types every capture backend shares: a rectangle and a view of 32-bit pixels.

#include <cstdint>

namespace qc::platform {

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
