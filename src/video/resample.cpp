// Clipping, the integer plan of a scaling call, the reference forms of both routines and the
// table-driven path that feeds the vector kernels.

#include "video/resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "video/resample_kernels.h"

namespace qc {
namespace {

// Truncation toward zero into 64 bits; NaN gives 0 and values beyond the range saturate, so
// that no argument, however wild, makes the conversion undefined.
int64_t Trunc64(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9.2e18) return INT64_MAX;
  if (v <= -9.2e18) return INT64_MIN;
  return static_cast<int64_t>(v);
}
// The low 32 bits, as a 32-bit variable receives a truncated value.
uint32_t TruncU32(double v) { return static_cast<uint32_t>(static_cast<uint64_t>(Trunc64(v))); }
int32_t TruncI32(double v) { return static_cast<int32_t>(TruncU32(v)); }

void CheckBitmaps(const TBitmap& src, const TBitmap& dst) {
  if (src.PixelFormat() != pf32bit || dst.PixelFormat() != pf32bit)
    throw EBitmapError("scaling needs 32-bit bitmaps");
}

// Source rows of destination row K of the smooth routine, and the vertical weight.
struct TRowSource {
  int32_t Upper, Lower;
  uint32_t Fy;
};

TRowSource SmoothRow(const TStretchPlan& p, int32_t k, int32_t srcHeight) {
  const int64_t lastRow = srcHeight - 1;
  TRowSource r;
  if (k < p.MainRows) {
    const uint32_t yAcc = static_cast<uint32_t>(k) * p.StepY;
    const int64_t row = static_cast<int64_t>(yAcc >> 16) + p.SrcRow0;
    // Rows past the source bitmap (a source rectangle that clipping cut at the bitmap's bottom
    // keeps its step) are the last row, as columns past it are the last column.
    r.Upper = static_cast<int32_t>(std::min(row, lastRow));
    r.Lower = static_cast<int32_t>(std::min(row + 1, lastRow));
    r.Fy = (yAcc & 0xFFFF) >> 8;
  } else {
    // The bottom phase blends the rectangle's last row with the row above it. A rectangle one
    // row high on the top row has none above: the last row serves as both.
    const int64_t last = std::clamp<int64_t>(int64_t{p.SrcRow0} + p.SrcHi - 1, 0, lastRow);
    const uint32_t start = static_cast<uint32_t>(std::max(p.SrcHi - 1, 0)) << 16;
    const uint32_t yAcc = start + static_cast<uint32_t>(k - p.MainRows) * p.StepY;
    r.Upper = static_cast<int32_t>(last);
    r.Lower = static_cast<int32_t>(std::max<int64_t>(last - 1, 0));
    r.Fy = (yAcc & 0xFFFF) >> 8;
  }
  return r;
}

// Source position of destination column X of the smooth routine: Inner pixels from X0, then
// the tail from one step back (no step back when there is no inner pixel).
uint32_t SmoothColumn(const TStretchPlan& p, int32_t x) {
  if (x < p.Inner) return p.X0 + static_cast<uint32_t>(x) * p.StepX;
  const uint32_t tailStart =
      p.Inner > 0 ? p.X0 + static_cast<uint32_t>(p.Inner - 1) * p.StepX : p.X0;
  return tailStart + static_cast<uint32_t>(x - p.Inner) * p.StepX;
}

// --- the plain forms, which define the result: the arithmetic pixel by pixel ---

void StretchSmooth_C(const TStretchPlan& p, const TBitmap& src, TBitmap& dst) {
  const uint32_t lastCol = static_cast<uint32_t>(src.Width() - 1);
  for (int32_t k = 0; k < p.DstH; ++k) {
    const TRowSource r = SmoothRow(p, k, src.Height());
    const uint8_t* upper = src.ScanLine(r.Upper);
    const uint8_t* lower = src.ScanLine(r.Lower);
    uint8_t* d = dst.ScanLine(p.DstRow0 + k) + static_cast<size_t>(p.DstCol0) * 4;
    const uint32_t fy = r.Fy, gy = 255 - fy;
    // The row walks one accumulator through the inner run, steps back once, then the tail.
    uint32_t xAcc = p.X0;
    auto pixel = [&](uint8_t* out) {
      const uint32_t ix = xAcc >> 16, fx = (xAcc & 0xFFFF) >> 8, gx = 255 - fx;
      // A neighbour past the source's last column is the last column.
      const uint32_t ia = std::min(ix, lastCol), ib = std::min(ix + 1, lastCol);
      for (int c = 0; c < 4; ++c) {
        const uint32_t a = upper[ia * 4 + c], b = upper[ib * 4 + c];
        const uint32_t cc = lower[ia * 4 + c], dd = lower[ib * 4 + c];
        const uint32_t top = (a * gx + b * fx) >> 8;
        const uint32_t bottom = (cc * gx + dd * fx) >> 8;
        out[c] = static_cast<uint8_t>((top * gy + bottom * fy) >> 8);
      }
    };
    for (int32_t x = 0; x < p.Inner; ++x, xAcc += p.StepX) pixel(d + 4 * x);
    if (p.Inner > 0) xAcc -= p.StepX;
    for (int32_t x = p.Inner; x < p.DstW; ++x, xAcc += p.StepX) pixel(d + 4 * x);
  }
}

void StretchNearest_C(const TStretchPlan& p, const TBitmap& src, TBitmap& dst) {
  const uint32_t lastCol = static_cast<uint32_t>(src.Width() - 1);
  const int64_t lastRow = src.Height() - 1;
  uint32_t yAcc = 1;
  for (int32_t k = 0; k < p.DstH; ++k, yAcc += p.StepY) {
    const int64_t row = std::min<int64_t>(static_cast<int64_t>(yAcc >> 16) + p.SrcRow0, lastRow);
    const uint8_t* s = src.ScanLine(static_cast<int>(row));
    uint8_t* d = dst.ScanLine(p.DstRow0 + k) + static_cast<size_t>(p.DstCol0) * 4;
    uint32_t xAcc = p.X0;
    for (int32_t x = 0; x < p.DstW; ++x, xAcc += p.StepX)
      std::memcpy(d + 4 * x, s + std::min(xAcc >> 16, lastCol) * 4, 4);
  }
}

// --- the table-driven path of the vector kernels ---

struct TKernels {
  void (*Horizontal)(uint8_t*, const uint8_t*, const int32_t*, const uint64_t*, int);
  void (*Vertical)(uint8_t*, const uint8_t*, const uint8_t*, uint32_t, int);
  void (*Nearest)(uint8_t* const*, const uint8_t* const*, int, const uint16_t*, int, bool);
  void (*StreamPixels)(uint8_t*, const uint8_t*, int);
  void (*StreamFence)();
};

// Column tables and the two horizontally blended rows, kept per thread so that a call does not
// allocate once the largest size has been seen.
struct TScratch {
  std::vector<int32_t> Ix;
  std::vector<uint64_t> W;
  std::vector<uint16_t> Columns;  // the nearest routine's Ix: every column fits 16 bits
  std::vector<uint8_t> Rows[2];
};
thread_local TScratch Scratch;

uint64_t Weights(uint32_t f) {
  return static_cast<uint64_t>((255 - f) | f << 8) * 0x0001000100010001ull;
}

void StretchSmoothTables(const TStretchPlan& p, const TBitmap& src, TBitmap& dst,
                         const TKernels& k) {
  const int32_t lastCol = src.Width() - 1;
  const size_t n = static_cast<size_t>(p.DstW);
  TScratch& s = Scratch;
  s.Ix.resize(n);
  s.W.resize(n);
  for (int32_t x = 0; x < p.DstW; ++x) {
    const uint32_t xAcc = SmoothColumn(p, x);
    const uint32_t ix = xAcc >> 16;
    if (ix >= static_cast<uint32_t>(lastCol)) {
      // Both neighbours are the last column; weighting the pair (last - 1, last) by (0, 255)
      // gives the same bytes while the kernel reads two columns as always.
      s.Ix[x] = lastCol - 1;
      s.W[x] = Weights(255);
    } else {
      s.Ix[x] = static_cast<int32_t>(ix);
      s.W[x] = Weights((xAcc & 0xFFFF) >> 8);
    }
  }
  for (auto& row : s.Rows) row.resize(n * 4);
  // Each source row is blended horizontally once and kept while consecutive destination rows
  // use it.
  int32_t cached[2] = {-1, -1};
  auto blended = [&](int32_t row, int32_t keep) -> const uint8_t* {
    for (int i = 0; i < 2; ++i)
      if (cached[i] == row) return s.Rows[i].data();
    const int slot = cached[0] == keep ? 1 : 0;
    k.Horizontal(s.Rows[slot].data(), src.ScanLine(row), s.Ix.data(), s.W.data(), p.DstW);
    cached[slot] = row;
    return s.Rows[slot].data();
  };
  for (int32_t y = 0; y < p.DstH; ++y) {
    TRowSource r = SmoothRow(p, y, src.Height());
    if (r.Fy == 0) r.Lower = r.Upper;  // the lower row has no weight
    const uint8_t* top = blended(r.Upper, r.Lower);
    const uint8_t* bottom = blended(r.Lower, r.Upper);
    uint8_t* d = dst.ScanLine(p.DstRow0 + y) + static_cast<size_t>(p.DstCol0) * 4;
    k.Vertical(d, top, bottom, r.Fy, p.DstW);
  }
}

// Destination pictures from this size on are written with non-temporal stores: a picture of
// megabytes leaves the caches before anybody reads it (a recording hands its frames to the
// encoder), and writing it through them would first read every line from memory and push out
// the source rows still to be sampled. Smaller pictures are written through the caches, where
// whoever reads them next finds them.
constexpr int64_t kStreamBytes = int64_t{2} << 20;

void StretchNearestTables(const TStretchPlan& p, const TBitmap& src, TBitmap& dst,
                          const TKernels& k) {
  static_assert(TBitmap::kMaxDimension <= 65536, "columns are kept in 16 bits");
  const uint32_t lastCol = static_cast<uint32_t>(src.Width() - 1);
  const int64_t lastRow = src.Height() - 1;
  TScratch& s = Scratch;
  s.Columns.resize(static_cast<size_t>(p.DstW));
  uint32_t xAcc = p.X0;
  for (int32_t x = 0; x < p.DstW; ++x, xAcc += p.StepX)
    s.Columns[x] = static_cast<uint16_t>(std::min(xAcc >> 16, lastCol));
  const uint16_t* ix = s.Columns.data();
  const size_t rowBytes = static_cast<size_t>(p.DstW) * 4;
  const bool stream = int64_t{p.DstW} * p.DstH * 4 >= kStreamBytes;

  auto sourceRow = [&](int32_t y) {
    const uint32_t yAcc = 1 + static_cast<uint32_t>(y) * p.StepY;
    return std::min<int64_t>(static_cast<int64_t>(yAcc >> 16) + p.SrcRow0, lastRow);
  };
  auto dstRow = [&](int32_t y) {
    return dst.ScanLine(p.DstRow0 + y) + static_cast<size_t>(p.DstCol0) * 4;
  };
  // Destination rows First .. End - 1 all show source row Row.
  struct TRun {
    int64_t Row;
    int32_t First, End;
  };
  auto runAt = [&](int32_t y) {
    const int64_t row = sourceRow(y);
    int32_t end = y + 1;
    while (end < p.DstH && sourceRow(end) == row) ++end;
    return TRun{row, y, end};
  };
  // Gathers runs side by side (the memory serves a few streams of lines faster than one), each
  // into its first row. An enlarged picture repeats rows: when not streaming, the other rows of
  // a run are copies of its first, just written and still in the cache.
  auto draw = [&](const TRun* runs, int count) {
    uint8_t* dsts[kernels::kNearestRowsMax];
    const uint8_t* srcs[kernels::kNearestRowsMax];
    for (int r = 0; r < count; ++r) {
      dsts[r] = dstRow(runs[r].First);
      srcs[r] = src.ScanLine(static_cast<int>(runs[r].Row));
    }
    k.Nearest(dsts, srcs, count, ix, p.DstW, stream);
    for (int r = 0; r < count; ++r)
      for (int32_t y = runs[r].First + 1; y < runs[r].End; ++y)
        std::memcpy(dstRow(y), dsts[r], rowBytes);
  };
  // A streamed row is not in the cache to be copied from: streaming, a run of several rows is
  // gathered into a scratch row in the cache and streamed from there to each of its rows.
  auto drawThroughScratch = [&](const TRun& run) {
    s.Rows[0].resize(rowBytes);
    uint8_t* row = s.Rows[0].data();
    const uint8_t* line = src.ScanLine(static_cast<int>(run.Row));
    k.Nearest(&row, &line, 1, ix, p.DstW, false);
    for (int32_t y = run.First; y < run.End; ++y) k.StreamPixels(dstRow(y), row, p.DstW);
  };
  TRun waiting[kernels::kNearestRowsMax];
  int pending = 0;
  for (int32_t y = 0; y < p.DstH;) {
    const TRun run = runAt(y);
    y = run.End;
    if (stream && run.End - run.First > 1) {
      drawThroughScratch(run);
      continue;
    }
    waiting[pending++] = run;
    if (pending == kernels::kNearestRowsMax) {
      draw(waiting, pending);
      pending = 0;
    }
  }
  if (pending > 0) draw(waiting, pending);
  if (stream) k.StreamFence();
}

const TKernels* VectorKernels(const TCpuFeatures& cpu) {
#if defined(__x86_64__) || defined(__i386__)
  static const TKernels avx2{kernels::SmoothHorizontal_AVX2, kernels::SmoothVertical_AVX2,
                             kernels::Nearest_AVX2, kernels::StreamPixels_SSE2,
                             kernels::StreamFence_SSE2};
  static const TKernels sse2{kernels::SmoothHorizontal_SSE2, kernels::SmoothVertical_SSE2,
                             kernels::Nearest_SSE2, kernels::StreamPixels_SSE2,
                             kernels::StreamFence_SSE2};
  if (cpu.AVX2) return &avx2;
  if (cpu.SSE2) return &sse2;
#else
  (void)Cpu;
#endif
  return nullptr;
}

}  // namespace

bool ClipStretchArea(double& srcLeft, double& srcTop, double& srcW, double& srcH, double& dstLeft,
                     double& dstTop, int32_t& dstW, int32_t& dstH, int32_t srcBitmapWidth,
                     int32_t srcBitmapHeight, int32_t dstBitmapWidth, int32_t dstBitmapHeight) {
  const double scaleX = srcW / dstW;
  const double scaleY = srcH / dstH;
  const double srcBw = srcBitmapWidth, srcBh = srcBitmapHeight;
  const double dstBw = dstBitmapWidth, dstBh = dstBitmapHeight;
  if (!(0 <= srcLeft && srcLeft <= srcBw && 0 <= srcTop && srcTop <= srcBh && dstLeft < dstBw &&
        dstTop < dstBh && dstW + dstLeft > 0 && dstH + dstTop > 0))
    return false;
  if (dstLeft < 0) {
    srcW = (dstW + dstLeft) * scaleX;
    srcLeft = srcLeft + std::fabs(dstLeft) * scaleX;
    dstW = TruncI32(dstW + dstLeft);
    dstLeft = 0;
  }
  if (dstTop < 0) {
    srcH = (dstH + dstTop) * scaleY;
    srcTop = srcTop + std::fabs(dstTop) * scaleY;
    dstH = TruncI32(dstH + dstTop);
    dstTop = 0;
  }
  if (dstLeft + dstW > dstBw) {
    srcW = (dstBw - dstLeft) * scaleX;
    dstW = TruncI32(dstBw - dstLeft);
  }
  if (dstTop + dstH > dstBh) {
    srcH = (dstBh - dstTop) * scaleY;
    dstH = TruncI32(dstBh - dstTop);
  }
  if (dstW <= 0 || dstH <= 0) return false;
  if (!(0 <= srcLeft && srcLeft <= srcBw && 0 <= srcTop && srcTop <= srcBh)) return false;
  if (srcLeft + srcW > srcBw) srcW = srcBw - srcLeft;
  if (srcTop + srcH > srcBh) srcH = srcBh - srcTop;
  return true;
}

TStretchPlan PlanStretch(int32_t dstW, int32_t dstH, double srcLeft, double srcTop, double srcW,
                         double srcH, double dstLeft, double dstTop, int32_t srcBitmapWidth,
                         int32_t srcBitmapHeight, int32_t dstBitmapWidth, int32_t dstBitmapHeight) {
  TStretchPlan p;
  p.StepX = TruncU32(srcW * 65535 / dstW);
  p.StepY = TruncU32(srcH * 65535 / dstH);
  // The product is formed in 32 bits (as a 32-bit variable holds it), the division in floating
  // point.
  p.InvX = TruncU32(static_cast<int32_t>(static_cast<uint32_t>(dstW) * 65535u) / srcW);
  p.InvY = TruncU32(static_cast<int32_t>(static_cast<uint32_t>(dstH) * 65535u) / srcH);
  if (!ClipStretchArea(srcLeft, srcTop, srcW, srcH, dstLeft, dstTop, dstW, dstH, srcBitmapWidth,
                       srcBitmapHeight, dstBitmapWidth, dstBitmapHeight))
    return p;
  p.X0 = TruncU32(srcLeft * 65535);
  p.SrcRow0 = TruncI32(srcTop);
  p.DstCol0 = TruncI32(dstLeft);
  p.DstRow0 = TruncI32(dstTop);
  // Clipping keeps the destination inside its bitmap; the minimum only guards the writes.
  p.DstW = std::min(dstW, dstBitmapWidth - p.DstCol0);
  p.DstH = std::min(dstH, dstBitmapHeight - p.DstRow0);
  p.SrcWi = TruncI32(srcW);
  p.SrcHi = TruncI32(srcH);
  p.Draw = p.DstW > 0 && p.DstH > 0 && srcBitmapWidth > 0 && srcBitmapHeight > 0;

  // Inner pixels fall before the rectangle's last source column. A rectangle less than two
  // columns wide has none: every pixel is a tail pixel, sampled from X0 on.
  if (p.SrcWi >= 1) {
    const int64_t inner = (static_cast<int64_t>(p.SrcWi - 1) * p.InvX) >> 16;
    p.Inner = std::clamp<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(inner)), 0, p.DstW);
  }
  p.Tail = p.DstW - p.Inner;

  if (int64_t{p.SrcRow0} + p.SrcHi < srcBitmapHeight) {
    p.MainRows = p.DstH;  // a source row exists below the rectangle
  } else {
    const int64_t main =
        p.SrcHi >= 1 ? static_cast<int64_t>(p.SrcHi - 1) * p.InvY / 65535 : int64_t{0};
    p.MainRows = static_cast<int32_t>(std::clamp<int64_t>(main, 0, p.DstH));
  }
  p.BottomRows = p.DstH - p.MainRows;
  return p;
}

void StretchNearest(int32_t dstW, int32_t dstH, const TBitmap& srcBitmap, double srcLeft,
                    double srcTop, double srcW, double srcH, double dstLeft, double dstTop,
                    TBitmap& dstBitmap, const TCpuFeatures& cpu) {
  CheckBitmaps(srcBitmap, dstBitmap);
  const TStretchPlan p =
      PlanStretch(dstW, dstH, srcLeft, srcTop, srcW, srcH, dstLeft, dstTop, srcBitmap.Width(),
                  srcBitmap.Height(), dstBitmap.Width(), dstBitmap.Height());
  if (!p.Draw) return;
  if (const TKernels* k = VectorKernels(cpu))
    StretchNearestTables(p, srcBitmap, dstBitmap, *k);
  else
    StretchNearest_C(p, srcBitmap, dstBitmap);
}

void StretchNearest(int32_t dstW, int32_t dstH, const TBitmap& srcBitmap, double srcLeft,
                    double srcTop, double srcW, double srcH, double dstLeft, double dstTop,
                    TBitmap& dstBitmap) {
  StretchNearest(dstW, dstH, srcBitmap, srcLeft, srcTop, srcW, srcH, dstLeft, dstTop, dstBitmap,
                 CpuFeatures());
}

void StretchSmooth(int32_t dstW, int32_t dstH, const TBitmap& srcBitmap, double srcLeft,
                   double srcTop, double srcW, double srcH, double dstLeft, double dstTop,
                   TBitmap& dstBitmap, const TCpuFeatures& cpu) {
  CheckBitmaps(srcBitmap, dstBitmap);
  const TStretchPlan p =
      PlanStretch(dstW, dstH, srcLeft, srcTop, srcW, srcH, dstLeft, dstTop, srcBitmap.Width(),
                  srcBitmap.Height(), dstBitmap.Width(), dstBitmap.Height());
  if (!p.Draw) return;
  const TKernels* k = VectorKernels(cpu);
  // The tables need two source columns; a one-column source takes the reference form.
  if (k && srcBitmap.Width() >= 2)
    StretchSmoothTables(p, srcBitmap, dstBitmap, *k);
  else
    StretchSmooth_C(p, srcBitmap, dstBitmap);
}

void StretchSmooth(int32_t dstW, int32_t dstH, const TBitmap& srcBitmap, double srcLeft,
                   double srcTop, double srcW, double srcH, double dstLeft, double dstTop,
                   TBitmap& dstBitmap) {
  StretchSmooth(dstW, dstH, srcBitmap, srcLeft, srcTop, srcW, srcH, dstLeft, dstTop, dstBitmap,
                CpuFeatures());
}

}  // namespace qc
