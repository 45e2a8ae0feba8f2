// Where frames come from: the screen or a window, through the session's display backend, decided
// when capture starts.

#include "capture/capture_geometry.h"
#include "capture/pointer_overlay.h"
#include "capture/recording.h"
#include "capture/source_factory.h"
#include "platform/x11/display.h"
#include "platform/x11/pointer_source.h"
#include "platform/x11/screen_source.h"
#include "platform/x11/window_queries.h"
#include "platform/x11/window_source.h"

namespace qc {
namespace {

// The pointer over the area of the source the plan chose, for the rectangle the plan set. A display
// without XFixes records without it.
std::unique_ptr<TPointerOverlay> X11Pointer(platform::TDisplay& display, const TCaptureSetting& s,
                                            TCaptureSourceKind kind) {
  const platform::TRect grabbed{s.SourceX, s.SourceY, s.SourceWidth, s.SourceHeight};
  const platform::TWindowHandle window =
      kind == TCaptureSourceKind::csScreen ? platform::kNoWindow : s.TargetWindowHandle;
  const auto part = kind == TCaptureSourceKind::csWindow ? platform::TWindowPart::wpWhole
                                                         : platform::TWindowPart::wpClient;
  try {
    return std::make_unique<TPointerOverlay>(
        std::make_unique<platform::TX11PointerSource>(display, window, part), grabbed);
  } catch (const std::exception&) {
    return nullptr;
  }
}

TCaptureInput X11Source(std::unique_ptr<platform::TDisplay>& display, TCaptureSetting& s) {
  if (!display) display = std::make_unique<platform::TDisplay>();  // throws with the reason
  if (s.TargetWindow == twActiveWindow) s.TargetWindowHandle = platform::ForegroundWindow(*display);
  TCaptureSourceFacts facts;
  const platform::TRect screen = platform::PrimaryScreenRect(*display);
  facts.ScreenWidth = screen.Width;
  facts.ScreenHeight = screen.Height;
  if (s.TargetWindowHandle != 0) {
    // A window that is gone by now has no rectangles: nothing is copied, the frames stay black.
    facts.WindowRect =
        platform::WindowRect(*display, s.TargetWindowHandle).value_or(platform::TRect{});
    facts.ClientRect =
        platform::ClientRect(*display, s.TargetWindowHandle).value_or(platform::TRect{});
  }
  const TCaptureSourcePlan plan = PlanCaptureSource(s, facts);
  TCaptureInput input;
  if (plan.AreaWidth <= 0 || plan.AreaHeight <= 0) return input;
  if (s.DrawCursor) input.Pointer = X11Pointer(*display, s, plan.Source);
  try {
    switch (plan.Source) {
      case TCaptureSourceKind::csScreen:
        input.Picture = std::make_unique<platform::TScreenSource>(*display);
        break;
      case TCaptureSourceKind::csWindow:
        input.Picture = std::make_unique<platform::TWindowSource>(*display, s.TargetWindowHandle,
                                                                  platform::TWindowPart::wpWhole);
        break;
      case TCaptureSourceKind::csClientArea:
        input.Picture = std::make_unique<platform::TWindowSource>(*display, s.TargetWindowHandle,
                                                                  platform::TWindowPart::wpClient);
        break;
    }
  } catch (const std::exception&) {
    // The window went away between the questions above and now.
  }
  return input;
}

}  // namespace

TCaptureSourceFactory DisplaySourceFactory() {
  // Opened at the first recording that asks, kept for the later ones.
  auto display = std::make_shared<std::unique_ptr<platform::TDisplay>>();
  return [display](TCaptureSetting& s, const TSayFunction& say) {
    return MakeCaptureInput(s, say,
                            [&display](TCaptureSetting& x) { return X11Source(*display, x); });
  };
}

void TRecording::SetUpCaptureSource() {
  TCaptureInput input = Factory(Setting, [this](const std::string& text) {
    OnMainThread([text](IEngineHost& host) { host.ShowWarning(text); });
  });
  Source = std::move(input.Picture);
  Pointer = std::move(input.Pointer);
}

}  // namespace qc
