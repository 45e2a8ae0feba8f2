/*
 * Builds a capture source on the desktop portal. The constructor asks the portal what it offers,
 * starts one session with a request built from the options and keeps the new restore token. It
 * then opens the PipeWire remote, connects a stream to the node it was handed and settles the area
 * before it returns. Grab cuts views out of the stream's newest frame.
 */
#include "platform/portal/portal_source.h"

#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include "platform/portal/pipewire_stream.h"
#include "platform/portal/restore_token.h"
#include "platform/portal/screen_cast_portal.h"

namespace qc::platform {

TPortalSource::TPortalSource(const TPortalOptions& options)
    : Portal(std::make_unique<portal::TScreenCastPortal>()) {
  portal::TScreenCastRequest request;
  const uint32_t offered = Portal->AvailableSourceTypes();
  // Fails early when neither monitors nor, if allowed, windows are on offer; with windows only,
  // the request below asks for windows alone.
  if (!(offered & portal::kSourceMonitor) &&
      !(options.AllowWindow && (offered & portal::kSourceWindow))) {
    throw std::runtime_error("screen-cast portal: it offers no screen to record");
  }
  request.SourceTypes = offered & portal::kSourceMonitor;
  if (options.AllowWindow) request.SourceTypes |= offered & portal::kSourceWindow;
  const uint32_t cursorModes = Portal->AvailableCursorModes();
  // Falls back to a hidden pointer when embedding is not among the cursor modes on offer.
  request.CursorMode = options.DrawCursor && (cursorModes & portal::kCursorEmbedded)
                           ? portal::kCursorEmbedded
                           : portal::kCursorHidden;
  if (!options.RestoreTokenFile.empty())
    request.RestoreToken = LoadRestoreToken(options.RestoreTokenFile);

  const portal::TScreenCastStream stream = Portal->Start(request);
  // Each token is good for one restore; keep the one this session gave.
  if (!options.RestoreTokenFile.empty() && !Portal->NewRestoreToken().empty()) {
    SaveRestoreToken(options.RestoreTokenFile, Portal->NewRestoreToken());
  }

  const int remote = Portal->OpenPipeWireRemote();
  Stream =
      std::make_unique<portal::TPipeWireStream>(remote, stream.NodeId, stream.Width, stream.Height);
  if (stream.Width <= 0 || stream.Height <= 0) {
    // The portal did not say: the stream's format, which comes on connect (frames come only on
    // damage), decides.
    Stream->WaitForSize(std::chrono::seconds(10));
  }
  const TRect area = Stream->Area();
  // A zero area also follows a wait that timed out, and the stream's failure text, when there is
  // one, says why.
  if (area.Width <= 0 || area.Height <= 0) {
    const std::string why = Stream->Failure();
    throw std::runtime_error("screen-cast portal: the stream did not say its size" +
                             (why.empty() ? std::string() : " (" + why + ")"));
  }
  Area.Width = area.Width;
  Area.Height = area.Height;
}

TPortalSource::~TPortalSource() = default;

std::optional<TPictureView> TPortalSource::Grab(const TRect& rect) {
  if (!InsideArea(rect)) return std::nullopt;
  const TPictureView all = Stream->Newest();
  // Offsets into the full frame at 4 bytes per pixel and keeps its stride: Left 10 and Top 5 with
  // stride 7680 start 5 × 7680 + 40 = 38440 bytes in.
  return TPictureView{all.Bits + static_cast<intptr_t>(rect.Top) * all.Stride +
                          static_cast<intptr_t>(rect.Left) * 4,
                      all.Stride, rect.Width, rect.Height};
}

uint64_t TPortalSource::FramesReceived() const { return Stream->FramesReceived(); }

std::string TPortalSource::Failure() const { return Stream->Failure(); }

bool PortalScreenCastOffered() { return portal::ScreenCastPortalOffered(); }

std::string RestoreTokenFileBeside(const std::string& settingFileName) {
  const auto slash = settingFileName.rfind('/');
  // For /home/u/settings.ini with euid 1000 this gives /home/u/PortalRestoreToken.1000; a name
  // with no slash gives a path relative to the current folder.
  const std::string folder =
      slash == std::string::npos ? std::string() : settingFileName.substr(0, slash + 1);
  // Per user: the settings folder may be the program's own, shared by everyone who runs it.
  return folder + "PortalRestoreToken." + std::to_string(::geteuid());
}

}  // namespace qc::platform
