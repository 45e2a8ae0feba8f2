#pragma once
// Which display backend a recording takes its pictures from, and making that source: X11, or
// the desktop portal with PipeWire on Wayland. The programs include it for the backend's choice.

#include <cstdint>
#include <functional>
#include <memory>

#include "capture/capture_engine.h"
#include "core/capture_setting.h"
#include "platform/capture_source.h"

namespace qc {

// True in a Wayland session: WAYLAND_DISPLAY set, or XDG_SESSION_TYPE "wayland".
bool WaylandSession();

// The backend a setting value means here: automatic is the portal in a Wayland session and X11
// otherwise; values outside the list count as automatic.
TCaptureBackend ResolveCaptureBackend(uint8_t settingValue);

// Makes the input for s on the main thread and decides its rectangles (in place), as the
// engine's default factory. x11Source makes the X11 input for s (the engine's own). The portal
// source embeds the pointer when s asks for it. Warns through say when X11 capture runs on
// XWayland and when a screen recording's first frames are all black while a portal is there.
// Throws std::runtime_error when the portal gives no picture.
TCaptureInput MakeCaptureInput(TCaptureSetting& s, const TSayFunction& say,
                               const std::function<TCaptureInput(TCaptureSetting&)>& x11Source);

}  // namespace qc
