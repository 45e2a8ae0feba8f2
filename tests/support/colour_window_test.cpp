#include "support/colour_window_test.h"

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include "core/le_bytes.h"
#include "platform/x11/display.h"
#include "platform/x11/screen_source.h"
#include "platform/x11/window_queries.h"
#include "support/process.h"
#include "support/programs/colour_window_colours.h"

namespace qc::test {
namespace {

// True when the screen shows the window's four colours in the quarters of client.
bool ShowsColours(platform::TScreenSource& screen, const platform::TRect& client) {
  const std::optional<platform::TPictureView> view = screen.Grab(client);
  if (!view) return false;
  const struct {
    int X, Y;
    uint32_t Colour;
  } spots[] = {{client.Width / 4, client.Height / 4, QC_COLOUR_TOP_LEFT},
               {client.Width * 3 / 4, client.Height / 4, QC_COLOUR_TOP_RIGHT},
               {client.Width / 4, client.Height * 3 / 4, QC_COLOUR_BOTTOM_LEFT},
               {client.Width * 3 / 4, client.Height * 3 / 4, QC_COLOUR_BOTTOM_RIGHT}};
  for (const auto& spot : spots) {
    if ((GetLe32(view->Row(spot.Y) + 4 * spot.X) & 0xFFFFFF) != spot.Colour) return false;
  }
  return true;
}

}  // namespace

void ColourWindowTest::SetUp() {
  XvfbOptions options;
  options.WindowManager = true;
  Display = std::make_unique<XvfbServer>(options);
  Window = Display->Start(
      {BuiltProgram("colour_window"), "--x", std::to_string(kWinX), "--y", std::to_string(kWinY),
       "--width", std::to_string(kWinW), "--height", std::to_string(kWinH), "--title", "Colours"},
      true);
  const std::optional<std::string> line = Window->ReadLine(std::chrono::seconds(10));
  ASSERT_TRUE(line.has_value()) << "the colour window did not come up";
  WindowId = *line;
  platform::TDisplay display(Display->Display());
  platform::TScreenSource screen(display);
  const auto id = static_cast<platform::TWindowHandle>(std::strtoul(WindowId.c_str(), nullptr, 16));
  // The window manager frames and places the window in its own time; the window is ready once
  // it has a frame and its colours are where its client area says, and stays there.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    const std::optional<platform::TRect> client = platform::ClientRect(display, id);
    const std::optional<platform::TRect> whole = platform::WindowRect(display, id);
    const bool framed =
        client && whole && (whole->Width > client->Width || whole->Height > client->Height);
    if (framed && ShowsColours(screen, *client) && platform::ClientRect(display, id) == client &&
        platform::WindowRect(display, id) == whole) {
      Client = *client;
      Whole = *whole;
      return;
    }
    ASSERT_LT(std::chrono::steady_clock::now(), deadline)
        << "the colour window was not framed and shown within 30 s";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // poll interval
  }
}

}  // namespace qc::test
