#include "capture/capture_geometry.h"

#include <algorithm>
#include <cassert>
#include <limits>

namespace qc {
namespace {

int32_t Saturate(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// Keeps one axis of a rectangle inside [0, extent]: a negative position becomes 0, a position
// past the far edge comes back to it, a length reaching the edge is cut to end there.
void KeepInside(int32_t& pos, int32_t& length, int32_t extent) {
  extent = std::max(extent, 0);
  if (pos < 0) pos = 0;
  if (pos > extent) pos = extent;
  if (int64_t{pos} + length >= extent) length = extent - pos;
  if (length < 0) length = 0;
}

// A product that is divided by 100 and then limited to limit: anything above (limit + 1) × 100
// gives the limit all the same, so it is cut there to fit 64 bits.
int64_t Cut(__int128 product, int64_t limit) {
  const __int128 ceiling = (static_cast<__int128>(limit) + 1) * 100;
  return static_cast<int64_t>(product > ceiling ? ceiling : product);
}

}  // namespace

int64_t RoundHalfEven(int64_t numerator, int64_t denominator) {
  assert(denominator > 0);
  int64_t q = numerator / denominator, r = numerator % denominator;
  if (r < 0) {  // floor division
    q -= 1;
    r += denominator;
  }
  if (2 * r > denominator || (2 * r == denominator && (q & 1) != 0)) ++q;
  return q;
}

TCaptureSourcePlan PlanCaptureSource(TCaptureSetting& setting, const TCaptureSourceFacts& facts) {
  TCaptureSetting& s = setting;
  TCaptureSourcePlan plan;
  const bool haveWindow = s.TargetWindowHandle != 0;
  const bool wholeWindow = s.CaptureAreaType == caWholeWindow;  // any other value: the client area

  if (s.DesktopTrimingEnabled && haveWindow) {
    const platform::TRect& w = wholeWindow ? facts.WindowRect : facts.ClientRect;
    if (s.SourceTransferAreaType == stCustomRect) {
      s.SourceX = Saturate(int64_t{s.SourceX} + w.Left);
      s.SourceY = Saturate(int64_t{s.SourceY} + w.Top);
    } else {
      s.SourceX = w.Left;
      s.SourceY = w.Top;
      s.SourceWidth = w.Width;
      s.SourceHeight = w.Height;
      s.SourceTransferAreaType = stCustomRect;
    }
    plan = {TCaptureSourceKind::csScreen, facts.ScreenWidth, facts.ScreenHeight};
  } else if (!haveWindow) {
    plan = {TCaptureSourceKind::csScreen, facts.ScreenWidth, facts.ScreenHeight};
  } else if (wholeWindow) {
    plan = {TCaptureSourceKind::csWindow, facts.WindowRect.Width, facts.WindowRect.Height};
  } else {
    plan = {TCaptureSourceKind::csClientArea, facts.ClientRect.Width, facts.ClientRect.Height};
  }
  plan.AreaWidth = std::max(plan.AreaWidth, 0);
  plan.AreaHeight = std::max(plan.AreaHeight, 0);

  if (s.SourceTransferAreaType == stWholeArea) {
    s.SourceX = 0;
    s.SourceY = 0;
    s.SourceWidth = plan.AreaWidth;
    s.SourceHeight = plan.AreaHeight;
  }
  if (s.DestTransferAreaType == dtWholePicture) {
    s.DestX = 0;
    s.DestY = 0;
    s.DestWidth = s.AviWidth;
    s.DestHeight = s.AviHeight;
  }

  KeepInside(s.SourceX, s.SourceWidth, plan.AreaWidth);
  KeepInside(s.SourceY, s.SourceHeight, plan.AreaHeight);
  KeepInside(s.DestX, s.DestWidth, s.AviWidth);
  KeepInside(s.DestY, s.DestHeight, s.AviHeight);

  if (s.DestTransferAreaType == dtAutoFit) {
    const int64_t aviW = std::max(s.AviWidth, 0), aviH = std::max(s.AviHeight, 0);
    const int64_t srcW = s.SourceWidth, srcH = s.SourceHeight;
    if (srcW <= 0 || srcH <= 0) {
      s.DestX = s.DestY = s.DestWidth = s.DestHeight = 0;
      return plan;
    }
    // Whole percentages, worked out exactly: trunc(a / b × 100) = a × 100 div b for a, b ≥ 0,
    // and the comparison without rounding errors. A percentage is below 2^38, so the products are
    // taken in 128 bits; the rounded results are cut to the picture before they shrink to 64.
    const int64_t p = aviW * 100 / srcW;
    int64_t destW, destH;
    if (static_cast<__int128>(aviH) * 100 >= static_cast<__int128>(srcH) * p) {
      destW = aviW;
      destH =
          std::min<int64_t>(RoundHalfEven(Cut(static_cast<__int128>(srcH) * p, aviH), 100), aviH);
    } else {
      const int64_t q = aviH * 100 / srcH;
      destH = aviH;
      destW =
          std::min<int64_t>(RoundHalfEven(Cut(static_cast<__int128>(srcW) * q, aviW), 100), aviW);
    }
    s.DestWidth = static_cast<int32_t>(destW);
    s.DestHeight = static_cast<int32_t>(destH);
    s.DestX = static_cast<int32_t>(RoundHalfEven(aviW - destW, 2));
    s.DestY = static_cast<int32_t>(RoundHalfEven(aviH - destH, 2));
  }
  return plan;
}

}  // namespace qc
