#include "capture/source_factory.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "capture/capture_geometry.h"
#include "core/translate.h"
#include "platform/portal/portal_source.h"

namespace qc {
namespace {

const char* const kXWaylandWarning =
    QC_TRANSLATE_NOOP("Engine",
                      "Wayland のセッションで X11 からキャプチャしています。Wayland "
                      "のウィンドウは見えず、画面は黒く録画されます。"
                      "ポータル（quillo-cli record --backend "
                      "portal、またはウィンドウの「キャプチャ方式」）を使ってください。");
const char* const kBlackWarning =
    QC_TRANSLATE_NOOP("Engine",
                      "録画の最初のフレームがすべて黒です。この画面は X11 からは見えません。"
                      "ポータル（quillo-cli record --backend "
                      "portal、またはウィンドウの「キャプチャ方式」）で録画してください。");

const char* const kPortalEnded = QC_TRANSLATE_NOOP(
    "Engine", "画面の共有が終了しました。ここからは最後の画面のまま録画されます。");

// About a second of frames at the top rate: enough to see that nothing but black comes.
constexpr int kFramesToJudge = 30;

bool AllBlack(const platform::TPictureView& v) {
  for (int32_t y = 0; y < v.Height; ++y) {
    const uint8_t* row = v.Row(y);
    for (int32_t x = 0; x < v.Width; ++x) {
      // The fourth byte is unused and may hold anything.
      if (row[x * 4] | row[x * 4 + 1] | row[x * 4 + 2]) return false;
    }
  }
  return true;
}

// The X11 screen under a Wayland compositor: passes pictures through and, once the first
// kFramesToJudge were all black, says so once.
class TBlackWatch : public platform::TCaptureSource {
 public:
  TBlackWatch(std::unique_ptr<platform::TCaptureSource> inner, TSayFunction say)
      : Inner(std::move(inner)), Say(std::move(say)) {
    Area.Width = Inner->AreaWidth();
    Area.Height = Inner->AreaHeight();
  }

  std::optional<platform::TPictureView> Grab(const platform::TRect& rect) override {
    std::optional<platform::TPictureView> picture = Inner->Grab(rect);
    if (Judged < kFramesToJudge) {
      ++Judged;
      if (picture && !AllBlack(*picture)) Judged = kFramesToJudge + 1;  // something shows: fine
      if (Judged == kFramesToJudge) {
        Say(Tr("Engine", kBlackWarning));
      }
    }
    return picture;
  }
  bool UsesShm() const override { return Inner->UsesShm(); }

 private:
  std::unique_ptr<platform::TCaptureSource> Inner;
  TSayFunction Say;
  int Judged = 0;
};

// The portal's picture: when the desktop ends the stream (the user stops sharing, the portal
// goes away) the picture freezes; say so once rather than record the frozen picture in silence.
class TPortalWatch : public platform::TCaptureSource {
 public:
  TPortalWatch(std::unique_ptr<platform::TPortalSource> inner, TSayFunction say)
      : Inner(std::move(inner)), Say(std::move(say)) {
    Area.Width = Inner->AreaWidth();
    Area.Height = Inner->AreaHeight();
  }

  std::optional<platform::TPictureView> Grab(const platform::TRect& rect) override {
    if (!Told && !Inner->Failure().empty()) {
      Told = true;
      const std::string text =
          FillIn(Tr("Engine", "%1（%2）"), {Tr("Engine", kPortalEnded), Inner->Failure()});
      Say(text);
    }
    return Inner->Grab(rect);
  }
  bool UsesShm() const override { return Inner->UsesShm(); }

 private:
  std::unique_ptr<platform::TPortalSource> Inner;
  TSayFunction Say;
  bool Told = false;
};

std::unique_ptr<platform::TCaptureSource> PortalSource(TCaptureSetting& s,
                                                       const TSayFunction& say) {
  platform::TPortalOptions options;
  options.DrawCursor = s.DrawCursor;  // the portal embeds it in its pictures
  // On Wayland the share dialog chooses the window; the picture it gives is the area.
  options.AllowWindow = s.TargetWindow != twDesktop;
  options.RestoreTokenFile = platform::RestoreTokenFileBeside(SettingFileName);
  auto source = std::make_unique<platform::TPortalSource>(options);  // throws with the reason
  // Window target and rectangles apply inside the portal's picture, as on a screen.
  s.TargetWindowHandle = 0;
  TCaptureSourceFacts facts;
  facts.ScreenWidth = source->AreaWidth();
  facts.ScreenHeight = source->AreaHeight();
  const TCaptureSourcePlan plan = PlanCaptureSource(s, facts);
  if (plan.AreaWidth <= 0 || plan.AreaHeight <= 0) return nullptr;
  return std::make_unique<TPortalWatch>(std::move(source), say);
}

}  // namespace

bool WaylandSession() {
  const char* display = std::getenv("WAYLAND_DISPLAY");
  const char* type = std::getenv("XDG_SESSION_TYPE");
  return (display && *display) || (type && std::strcmp(type, "wayland") == 0);
}

TCaptureBackend ResolveCaptureBackend(uint8_t settingValue) {
  switch (static_cast<TCaptureBackend>(settingValue)) {
    case TCaptureBackend::cbX11:
      return TCaptureBackend::cbX11;
    case TCaptureBackend::cbPortal:
      return TCaptureBackend::cbPortal;
    default:
      return WaylandSession() ? TCaptureBackend::cbPortal : TCaptureBackend::cbX11;
  }
}

TCaptureInput MakeCaptureInput(TCaptureSetting& s, const TSayFunction& say,
                               const std::function<TCaptureInput(TCaptureSetting&)>& x11Source) {
  TCaptureInput input;
  if (ResolveCaptureBackend(s.CaptureBackend) == TCaptureBackend::cbPortal) {
    input.Picture = PortalSource(s, say);
    return input;
  }
  if (WaylandSession()) say(Tr("Engine", kXWaylandWarning));
  input = x11Source(s);
  // Black from the X11 screen is how XWayland answers for a Wayland desktop; only worth a look
  // where a portal could do better.
  if (input.Picture && s.TargetWindowHandle == 0 && platform::PortalScreenCastOffered())
    input.Picture = std::make_unique<TBlackWatch>(std::move(input.Picture), say);
  return input;
}

}  // namespace qc
