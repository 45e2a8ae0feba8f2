#pragma once
// Which display backend a recording takes its pictures from, and making that source: X11, or
// the desktop portal with PipeWire on Wayland. The programs include it for the backend's choice.

#include <cstdint>
#include <functional>
#include <memory>

#include "core/capture_setting.h"
#include "platform/capture_source.h"

namespace qc {

// The setting's CaptureBackend values.
enum class TCaptureBackend : uint8_t { cbAutomatic = 0, cbX11 = 1, cbPortal = 2 };

// True in a Wayland session: WAYLAND_DISPLAY set, or XDG_SESSION_TYPE "wayland".
bool WaylandSession();

// The backend a setting value means here: automatic is the portal in a Wayland session and X11
// otherwise; values outside the list count as automatic.
TCaptureBackend ResolveCaptureBackend(uint8_t settingValue);

namespace engine {

// Makes the source for s on the main thread and decides its rectangles (in place), as the
// engine's default source. x11Source makes an X11 source for s (the engine's own). The portal
// source asks for the pointer when drawCursor. Warns through the engine's host when X11 capture
// runs on XWayland and when a screen recording's first frames are all black while a portal is
// there. Throws std::runtime_error when the portal gives no picture.
std::unique_ptr<platform::TCaptureSource> MakeCaptureSource(
    TCaptureSetting& s, bool drawCursor,
    const std::function<std::unique_ptr<platform::TCaptureSource>(TCaptureSetting&)>& x11Source);

}  // namespace engine
}  // namespace qc
