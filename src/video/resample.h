#pragma once
// Scaling a rectangle of one 32-bit bitmap into a rectangle of another.
//
// Positions are 32-bit accumulators with 16 fraction bits; a step is the truncation of
// source extent * 65535 / destination extent (65535, not 65536: at equal sizes the sampled
// position falls slightly short of the destination position). StretchSmooth interpolates with
// 8-bit weights that sum to 255 and shifts by 8 after each stage, so a flat 255 comes out as
// 253: these are the exact bytes of that arithmetic, whichever kernel runs. Every floating-point
// value turned into an integer is truncated toward zero.
//
// Both bitmaps must be 32 bits per pixel. The routines keep no state and are thread-safe as long
// as no two threads write the same destination bitmap.

#include <cstdint>

#include "video/bitmap.h"
#include "video/cpu_features.h"

namespace qc {

// Clips a source rectangle (in source pixels) and the destination rectangle it is drawn to
// against the bitmaps' sizes. True when something is left to draw. Values changed before a
// later check returns false stay changed.
bool ClipStretchArea(double& srcLeft, double& srcTop, double& srcW, double& srcH, double& dstLeft,
                     double& dstTop, int32_t& dstW, int32_t& dstH, int32_t srcBitmapWidth,
                     int32_t srcBitmapHeight, int32_t dstBitmapWidth, int32_t dstBitmapHeight);

// Nearest neighbour: whole source pixels. The row accumulator starts at 1.
void StretchNearest(int32_t dstW, int32_t dstH, const TBitmap& srcBitmap, double srcLeft,
                    double srcTop, double srcW, double srcH, double dstLeft, double dstTop,
                    TBitmap& dstBitmap);
void StretchNearest(int32_t dstW, int32_t dstH, const TBitmap& srcBitmap, double srcLeft,
                    double srcTop, double srcW, double srcH, double dstLeft, double dstTop,
                    TBitmap& dstBitmap, const TCpuFeatures& cpu);

// Bilinear with 8-bit weights.
void StretchSmooth(int32_t dstW, int32_t dstH, const TBitmap& srcBitmap, double srcLeft,
                   double srcTop, double srcW, double srcH, double dstLeft, double dstTop,
                   TBitmap& dstBitmap);
void StretchSmooth(int32_t dstW, int32_t dstH, const TBitmap& srcBitmap, double srcLeft,
                   double srcTop, double srcW, double srcH, double dstLeft, double dstTop,
                   TBitmap& dstBitmap, const TCpuFeatures& cpu);

// The integer figures of one call, as both routines derive them from their arguments (the
// steps from the unclipped rectangles, the rest after clipping). Draw is false when clipping
// leaves nothing, and then only the steps are meaningful.
struct TStretchPlan {
  bool Draw = false;
  uint32_t StepX = 0, StepY = 0;  // per destination pixel, 16 fraction bits
  uint32_t InvX = 0, InvY = 0;    // destination pixels per source pixel, 16 fraction bits
  uint32_t X0 = 0;                // first source column position
  int32_t SrcRow0 = 0, DstCol0 = 0, DstRow0 = 0;
  int32_t DstW = 0, DstH = 0;    // clipped
  int32_t SrcWi = 0, SrcHi = 0;  // clipped source size, truncated
  // StretchSmooth only. Each row: Inner pixels, then Tail pixels that step back once.
  int32_t Inner = 0, Tail = 0;
  // StretchSmooth only. Rows sampled downwards from SrcRow0, then BottomRows that blend the
  // rectangle's last source row with the one above it (only when the rectangle reaches the
  // source bitmap's bottom).
  int32_t MainRows = 0, BottomRows = 0;
};

TStretchPlan PlanStretch(int32_t dstW, int32_t dstH, double srcLeft, double srcTop, double srcW,
                         double srcH, double dstLeft, double dstTop, int32_t srcBitmapWidth,
                         int32_t srcBitmapHeight, int32_t dstBitmapWidth, int32_t dstBitmapHeight);

}  // namespace qc
