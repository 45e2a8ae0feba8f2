// Where frames come from: the screen or a window of the X display, decided when capture starts.

#include "capture/capture_geometry.h"
#include "capture/engine_state.h"
#include "capture/source_factory.h"
#include "platform/x11/display.h"
#include "platform/x11/screen_source.h"
#include "platform/x11/window_queries.h"
#include "platform/x11/window_source.h"

namespace qc {
namespace engine {
namespace {

std::unique_ptr<platform::TDisplay> Display;
TCaptureSourceFactory Factory;

TCaptureRect ToCaptureRect(const std::optional<platform::TRect>& r) {
  return r ? TCaptureRect{r->Left, r->Top, r->Width, r->Height} : TCaptureRect{};
}

std::unique_ptr<platform::TCaptureSource> X11Source(TCaptureSetting& s) {
  if (!Display) Display = std::make_unique<platform::TDisplay>();  // throws with the reason
  if (s.TargetWindow == 1) s.TargetWindowHandle = platform::ForegroundWindow(*Display);
  TCaptureSourceFacts facts;
  const platform::TRect screen = platform::PrimaryScreenRect(*Display);
  facts.ScreenWidth = screen.Width;
  facts.ScreenHeight = screen.Height;
  if (s.TargetWindowHandle != 0) {
    // A window that is gone by now has no rectangles: nothing is copied, the frames stay black.
    facts.WindowRect = ToCaptureRect(platform::WindowRect(*Display, s.TargetWindowHandle));
    facts.ClientRect = ToCaptureRect(platform::ClientRect(*Display, s.TargetWindowHandle));
  }
  const TCaptureSourcePlan plan = PlanCaptureSource(s, facts);
  if (plan.AreaWidth <= 0 || plan.AreaHeight <= 0) return nullptr;
  try {
    switch (plan.Source) {
      case TCaptureSourceKind::csScreen:
        return std::make_unique<platform::TScreenSource>(*Display);
      case TCaptureSourceKind::csWindow:
        return std::make_unique<platform::TWindowSource>(*Display, s.TargetWindowHandle, platform::TWindowPart::wpWhole);
      case TCaptureSourceKind::csClientArea:
        return std::make_unique<platform::TWindowSource>(*Display, s.TargetWindowHandle, platform::TWindowPart::wpClient);
    }
  } catch (const std::exception&) {
    // The window went away between the questions above and now.
  }
  return nullptr;
}

}  // namespace

void SetUpCaptureSource() {
  SourceDC = Factory ? Factory(CaptureSetting) : MakeCaptureSource(CaptureSetting, /*drawCursor=*/false, X11Source);
}

}  // namespace engine

void SetCaptureSourceFactory(TCaptureSourceFactory factory) { engine::Factory = std::move(factory); }

}  // namespace qc
