#pragma once
// The windows a user can choose to record: every visible top-level window.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/x11/display.h"
#include "platform/x11/x11_types.h"

namespace qc::platform {

// The title given to a window that has none.
inline constexpr const char* kUntitledWindowTitle = "**取得できませんでした**";

struct TWindowEntry {
  TWindowHandle Handle = kNoWindow;
  std::string Title;       // UTF-8; kUntitledWindowTitle when the window has none
  uint32_t ProcessId = 0;  // _NET_WM_PID, else its client's from X-Resource; 0: unknown
  std::optional<std::string> ProgramName;  // the program's file name, empty when unknown
};

// Thread-safe. The visible top-level windows: the window manager's client list
// (_NET_CLIENT_LIST) without withdrawn windows, or without a window manager the mapped children
// of the root window (menus and other override-redirect windows left out). Sorted by title
// (ASCII letters without regard to case), then by handle.
std::vector<TWindowEntry> ListTargetWindows(const TDisplay& display);

// Thread-safe. The title of one window (_NET_WM_NAME, else WM_NAME), at most 254 characters;
// empty when it has none or does not exist.
std::string WindowTitle(const TDisplay& display, TWindowHandle window);

}  // namespace qc::platform
