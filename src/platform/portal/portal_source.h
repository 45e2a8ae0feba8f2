#pragma once
// The screen through the desktop portal's ScreenCast interface and a PipeWire stream: how a
// Wayland session lets a program see the screen. The system may show its share dialog when the
// source is made; a restore token kept between recordings lets it skip that next time.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/capture_source.h"

namespace qc::platform {

namespace portal {
class TScreenCastPortal;
class TPipeWireStream;
}  // namespace portal

struct TPortalOptions {
  bool DrawCursor = false;       // the pointer drawn into the picture (else hidden)
  bool AllowWindow = false;      // let the share dialog offer single windows where it can
  std::string RestoreTokenFile;  // where the token is kept between recordings; "" keeps none
};

class TPortalSource : public TCaptureSource {
 public:
  // Asks the portal for one stream (the share dialog, if any, is answered in here) and connects
  // to it. The area is the picture the portal gives. Throws std::runtime_error saying why when
  // there is no picture to be had (no portal, refused, cancelled).
  explicit TPortalSource(const TPortalOptions& options);
  ~TPortalSource() override;

  // The newest frame the compositor sent: frames come only when the screen changes, so a still
  // screen gives the same picture each time, and black until the first frame.
  std::optional<TPictureView> Grab(const TRect& rect) override;
  bool UsesShm() const override { return true; }

  // Thread-safe. Frames received from the compositor so far.
  uint64_t FramesReceived() const;
  // Thread-safe. Why the stream stopped, or "" while it runs.
  std::string Failure() const;

 private:
  // Declared so the stream ends before the session that carries it.
  std::unique_ptr<portal::TScreenCastPortal> Portal;
  std::unique_ptr<portal::TPipeWireStream> Stream;
};

// True when the session bus has a ScreenCast portal.
bool PortalScreenCastOffered();

// The restore token's file for the user running us: beside the settings file settingFileName.
std::string RestoreTokenFileBeside(const std::string& settingFileName);

}  // namespace qc::platform
