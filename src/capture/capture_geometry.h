#pragma once
// Capture geometry: where a recording's frames come from (the source and its capture area, the
// source rectangle in it) and where they land in the video picture (the destination rectangle).
// Pure computation; the caller asks the display for the facts and gets the source afterwards.

#include <cstdint>

#include "core/capture_setting.h"
#include "platform/picture.h"

namespace qc {

// What the display says at the moment capture starts. Screen coordinates have their origin at
// the primary screen's top-left corner. The window rectangles are used only when the setting has
// a window (TargetWindowHandle not 0).
struct TCaptureSourceFacts {
  int32_t ScreenWidth = 0;  // the primary screen
  int32_t ScreenHeight = 0;
  platform::TRect WindowRect;  // the whole window, frame and title bar included
  platform::TRect ClientRect;  // the window's client area
};

// Where pictures are taken from.
enum class TCaptureSourceKind : uint8_t {
  csScreen,      // the primary screen; the area is the screen
  csWindow,      // the whole window itself; the area is the window's rectangle
  csClientArea,  // the window's client area itself; the area is the client rectangle
};

struct TCaptureSourcePlan {
  TCaptureSourceKind Source = TCaptureSourceKind::csScreen;
  int32_t AreaWidth = 0;
  int32_t AreaHeight = 0;
};

// Decides the source and rewrites Setting's source and destination rectangles (SourceX, SourceY,
// SourceWidth, SourceHeight, SourceTransferAreaType, DestX, DestY, DestWidth, DestHeight) in
// place, for a frame of AviWidth × AviHeight:
//  - desktop trimming with a window: the screen is the source and the window's place on it
//    (CaptureAreaType 0: window rectangle, else client rectangle) gives the source rectangle,
//    a custom one being relative to that place; the setting becomes a custom source rectangle;
//  - no window: the screen; a window: the whole window (CaptureAreaType 0) or the client area;
//  - whole area / whole picture fill the rectangles; both are then kept inside the area and the
//    frame (a negative position becomes 0, a rectangle reaching past the far edge ends at it);
//  - automatic fit (DestTransferAreaType 2): the largest centred rectangle of the source's
//    proportions, scaled in whole percent steps, with halves rounded to the even neighbour.
// Choices where the settings leave it open:
//  - CaptureAreaType values other than 0 and 1 count as 1 (client area);
//  - a position beyond the area's (or frame's) width or height is brought back to that edge, so
//    the rectangle shrinks to what lies inside: possibly nothing (width or height 0); a negative
//    width or height also becomes 0. A rectangle with nothing inside copies nothing;
//  - automatic fit of an empty source gives an empty destination (0, 0, 0, 0).
// Afterwards the source rectangle lies inside the area and the destination inside the frame.
TCaptureSourcePlan PlanCaptureSource(TCaptureSetting& setting, const TCaptureSourceFacts& facts);

// round(numerator / denominator) with halves to the even neighbour; denominator > 0.
int64_t RoundHalfEven(int64_t numerator, int64_t denominator);

}  // namespace qc
