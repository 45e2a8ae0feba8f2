#pragma once
// The largest value of the window's position and size boxes: 2000 pixels, or the whole desktop's
// width or height where that is larger, so a 2560- or 3840-wide screen can be recorded at its own
// size.

namespace qc::app {

// Main thread only (needs the QApplication).
int MaxBoxWidth();
int MaxBoxHeight();

}  // namespace qc::app
