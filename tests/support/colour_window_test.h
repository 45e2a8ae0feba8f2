#pragma once
// A test fixture: a private display with a window manager (so windows have frames) showing one
// colour_window, painted in four known colours (support/programs/colour_window_colours.h). SetUp
// returns once the window manager has framed the window and its colours are on the screen at
// the place its client area reports, so that a recording started then sees them.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/picture.h"
#include "support/xvfb_server.h"

namespace qc::test {

class ColourWindowTest : public ::testing::Test {
 protected:
  // Where and how large the window asks to be.
  static constexpr int kWinX = 300, kWinY = 200, kWinW = 200, kWinH = 160;

  void SetUp() override;

  std::unique_ptr<XvfbServer> Display;
  std::unique_ptr<ChildProcess> Window;
  std::string WindowId;    // as colour_window prints it: "0x..."
  platform::TRect Client;  // the client area on the screen
  platform::TRect Whole;   // the window with its frame
};

}  // namespace qc::test
