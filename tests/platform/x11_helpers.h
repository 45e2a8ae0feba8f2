#pragma once
// Helpers for the X11 layer's tests: a colour window on a private display, pixels of a picture.

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/x11/x11_types.h"
#include "support/process.h"
#include "support/programs/colour_window_colours.h"
#include "support/xvfb_server.h"

namespace qc::test {

// The colour (0xRRGGBB) at (x, y) of a picture.
inline uint32_t PixelAt(const platform::TPictureView& view, int x, int y) {
  const uint8_t* p = view.Row(y) + x * 4;
  return (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

// Options for a display of width × height, with openbox when windowManager.
inline XvfbOptions Screen(int width, int height, bool windowManager = false) {
  XvfbOptions o;
  o.Width = width;
  o.Height = height;
  o.WindowManager = windowManager;
  return o;
}

// A colour window started on a display; its id as printed by the program.
struct ColourWindow {
  std::unique_ptr<ChildProcess> Process;
  platform::TWindowHandle Id = 0;
};

inline ColourWindow StartColourWindow(const XvfbServer& x, std::vector<std::string> args) {
  std::vector<std::string> argv = {BuiltProgram("colour_window")};
  argv.insert(argv.end(), args.begin(), args.end());
  ColourWindow w;
  w.Process = x.Start(argv, true);
  auto line = w.Process->ReadLine(std::chrono::seconds(10));
  if (line && line->rfind("0x", 0) == 0)
    w.Id = static_cast<platform::TWindowHandle>(std::strtoul(line->c_str(), nullptr, 16));
  return w;
}

// Runs xdotool with args on the display; true when it succeeded.
inline bool XDoTool(const XvfbServer& x, std::vector<std::string> args) {
  args.insert(args.begin(), "xdotool");
  return RunProcess(args, {x.DisplayEnv()}).ExitCode == 0;
}

// Asks probe until it says yes, for at most timeout.
inline bool Eventually(const std::function<bool()>& probe,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(15000)) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (probe()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return probe();
}

}  // namespace qc::test
