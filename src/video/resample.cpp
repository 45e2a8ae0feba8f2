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
int64_t Trunc64(double V) {
  if (std::isnan(V)) return 0;
  if (V >= 9.2e18) return INT64_MAX;
  if (V <= -9.2e18) return INT64_MIN;
  return static_cast<int64_t>(V);
}
// The low 32 bits, as a 32-bit variable receives a truncated value.
uint32_t TruncU32(double V) { return static_cast<uint32_t>(static_cast<uint64_t>(Trunc64(V))); }
int32_t TruncI32(double V) { return static_cast<int32_t>(TruncU32(V)); }

void CheckBitmaps(const TBitmap& Src, const TBitmap& Dst) {
  if (Src.PixelFormat() != pf32bit || Dst.PixelFormat() != pf32bit)
    throw EBitmapError("scaling needs 32-bit bitmaps");
}

// Source rows of destination row K of the smooth routine, and the vertical weight.
struct TRowSource {
  int32_t Upper, Lower;
  uint32_t Fy;
};

TRowSource SmoothRow(const TStretchPlan& P, int32_t K, int32_t SrcHeight) {
  const int64_t LastRow = SrcHeight - 1;
  TRowSource R;
  if (K < P.MainRows) {
    const uint32_t YAcc = static_cast<uint32_t>(K) * P.StepY;
    const int64_t Row = static_cast<int64_t>(YAcc >> 16) + P.SrcRow0;
    // Rows past the source bitmap (a source rectangle that clipping cut at the bitmap's bottom
    // keeps its step) are the last row, as columns past it are the last column.
    R.Upper = static_cast<int32_t>(std::min(Row, LastRow));
    R.Lower = static_cast<int32_t>(std::min(Row + 1, LastRow));
    R.Fy = (YAcc & 0xFFFF) >> 8;
  } else {
    // The bottom phase blends the rectangle's last row with the row above it. A rectangle one
    // row high on the top row has none above: the last row serves as both.
    const int64_t Last = std::clamp<int64_t>(int64_t{P.SrcRow0} + P.SrcHi - 1, 0, LastRow);
    const uint32_t Start = static_cast<uint32_t>(std::max(P.SrcHi - 1, 0)) << 16;
    const uint32_t YAcc = Start + static_cast<uint32_t>(K - P.MainRows) * P.StepY;
    R.Upper = static_cast<int32_t>(Last);
    R.Lower = static_cast<int32_t>(std::max<int64_t>(Last - 1, 0));
    R.Fy = (YAcc & 0xFFFF) >> 8;
  }
  return R;
}

// Source position of destination column X of the smooth routine: Inner pixels from X0, then
// the tail from one step back (no step back when there is no inner pixel).
uint32_t SmoothColumn(const TStretchPlan& P, int32_t X) {
  if (X < P.Inner) return P.X0 + static_cast<uint32_t>(X) * P.StepX;
  const uint32_t TailStart =
      P.Inner > 0 ? P.X0 + static_cast<uint32_t>(P.Inner - 1) * P.StepX : P.X0;
  return TailStart + static_cast<uint32_t>(X - P.Inner) * P.StepX;
}

// --- the plain forms, which define the result: the arithmetic pixel by pixel ---

void StretchSmooth_C(const TStretchPlan& P, const TBitmap& Src, TBitmap& Dst) {
  const uint32_t LastCol = static_cast<uint32_t>(Src.Width() - 1);
  for (int32_t K = 0; K < P.DstH; ++K) {
    const TRowSource R = SmoothRow(P, K, Src.Height());
    const uint8_t* Upper = Src.ScanLine(R.Upper);
    const uint8_t* Lower = Src.ScanLine(R.Lower);
    uint8_t* D = Dst.ScanLine(P.DstRow0 + K) + static_cast<size_t>(P.DstCol0) * 4;
    const uint32_t Fy = R.Fy, Gy = 255 - Fy;
    // The row walks one accumulator through the inner run, steps back once, then the tail.
    uint32_t XAcc = P.X0;
    auto Pixel = [&](uint8_t* Out) {
      const uint32_t IX = XAcc >> 16, Fx = (XAcc & 0xFFFF) >> 8, Gx = 255 - Fx;
      // A neighbour past the source's last column is the last column.
      const uint32_t IA = std::min(IX, LastCol), IB = std::min(IX + 1, LastCol);
      for (int C = 0; C < 4; ++C) {
        const uint32_t A = Upper[IA * 4 + C], B = Upper[IB * 4 + C];
        const uint32_t CC = Lower[IA * 4 + C], DD = Lower[IB * 4 + C];
        const uint32_t Top = (A * Gx + B * Fx) >> 8;
        const uint32_t Bottom = (CC * Gx + DD * Fx) >> 8;
        Out[C] = static_cast<uint8_t>((Top * Gy + Bottom * Fy) >> 8);
      }
    };
    for (int32_t X = 0; X < P.Inner; ++X, XAcc += P.StepX) Pixel(D + 4 * X);
    if (P.Inner > 0) XAcc -= P.StepX;
    for (int32_t X = P.Inner; X < P.DstW; ++X, XAcc += P.StepX) Pixel(D + 4 * X);
  }
}

void StretchNearest_C(const TStretchPlan& P, const TBitmap& Src, TBitmap& Dst) {
  const uint32_t LastCol = static_cast<uint32_t>(Src.Width() - 1);
  const int64_t LastRow = Src.Height() - 1;
  uint32_t YAcc = 1;
  for (int32_t K = 0; K < P.DstH; ++K, YAcc += P.StepY) {
    const int64_t Row = std::min<int64_t>(static_cast<int64_t>(YAcc >> 16) + P.SrcRow0, LastRow);
    const uint8_t* S = Src.ScanLine(static_cast<int>(Row));
    uint8_t* D = Dst.ScanLine(P.DstRow0 + K) + static_cast<size_t>(P.DstCol0) * 4;
    uint32_t XAcc = P.X0;
    for (int32_t X = 0; X < P.DstW; ++X, XAcc += P.StepX)
      std::memcpy(D + 4 * X, S + std::min(XAcc >> 16, LastCol) * 4, 4);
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

uint64_t Weights(uint32_t F) {
  return static_cast<uint64_t>((255 - F) | F << 8) * 0x0001000100010001ull;
}

void StretchSmoothTables(const TStretchPlan& P, const TBitmap& Src, TBitmap& Dst,
                         const TKernels& K) {
  const int32_t LastCol = Src.Width() - 1;
  const size_t N = static_cast<size_t>(P.DstW);
  TScratch& S = Scratch;
  S.Ix.resize(N);
  S.W.resize(N);
  for (int32_t X = 0; X < P.DstW; ++X) {
    const uint32_t XAcc = SmoothColumn(P, X);
    const uint32_t IX = XAcc >> 16;
    if (IX >= static_cast<uint32_t>(LastCol)) {
      // Both neighbours are the last column; weighting the pair (last - 1, last) by (0, 255)
      // gives the same bytes while the kernel reads two columns as always.
      S.Ix[X] = LastCol - 1;
      S.W[X] = Weights(255);
    } else {
      S.Ix[X] = static_cast<int32_t>(IX);
      S.W[X] = Weights((XAcc & 0xFFFF) >> 8);
    }
  }
  for (auto& Row : S.Rows) Row.resize(N * 4);
  // Each source row is blended horizontally once and kept while consecutive destination rows
  // use it.
  int32_t Cached[2] = {-1, -1};
  auto Blended = [&](int32_t Row, int32_t Keep) -> const uint8_t* {
    for (int I = 0; I < 2; ++I)
      if (Cached[I] == Row) return S.Rows[I].data();
    const int Slot = Cached[0] == Keep ? 1 : 0;
    K.Horizontal(S.Rows[Slot].data(), Src.ScanLine(Row), S.Ix.data(), S.W.data(), P.DstW);
    Cached[Slot] = Row;
    return S.Rows[Slot].data();
  };
  for (int32_t Y = 0; Y < P.DstH; ++Y) {
    TRowSource R = SmoothRow(P, Y, Src.Height());
    if (R.Fy == 0) R.Lower = R.Upper;  // the lower row has no weight
    const uint8_t* Top = Blended(R.Upper, R.Lower);
    const uint8_t* Bottom = Blended(R.Lower, R.Upper);
    uint8_t* D = Dst.ScanLine(P.DstRow0 + Y) + static_cast<size_t>(P.DstCol0) * 4;
    K.Vertical(D, Top, Bottom, R.Fy, P.DstW);
  }
}

// Destination pictures from this size on are written with non-temporal stores: a picture of
// megabytes leaves the caches before anybody reads it (a recording hands its frames to the
// encoder), and writing it through them would first read every line from memory and push out
// the source rows still to be sampled. Smaller pictures are written through the caches, where
// whoever reads them next finds them.
constexpr int64_t StreamBytes = int64_t{2} << 20;

void StretchNearestTables(const TStretchPlan& P, const TBitmap& Src, TBitmap& Dst,
                          const TKernels& K) {
  static_assert(TBitmap::MaxDimension <= 65536, "columns are kept in 16 bits");
  const uint32_t LastCol = static_cast<uint32_t>(Src.Width() - 1);
  const int64_t LastRow = Src.Height() - 1;
  TScratch& S = Scratch;
  S.Columns.resize(static_cast<size_t>(P.DstW));
  uint32_t XAcc = P.X0;
  for (int32_t X = 0; X < P.DstW; ++X, XAcc += P.StepX)
    S.Columns[X] = static_cast<uint16_t>(std::min(XAcc >> 16, LastCol));
  const uint16_t* Ix = S.Columns.data();
  const size_t RowBytes = static_cast<size_t>(P.DstW) * 4;
  const bool Stream = int64_t{P.DstW} * P.DstH * 4 >= StreamBytes;

  auto SourceRow = [&](int32_t Y) {
    const uint32_t YAcc = 1 + static_cast<uint32_t>(Y) * P.StepY;
    return std::min<int64_t>(static_cast<int64_t>(YAcc >> 16) + P.SrcRow0, LastRow);
  };
  auto DstRow = [&](int32_t Y) {
    return Dst.ScanLine(P.DstRow0 + Y) + static_cast<size_t>(P.DstCol0) * 4;
  };
  // Destination rows First .. End - 1 all show source row Row.
  struct TRun {
    int64_t Row;
    int32_t First, End;
  };
  auto RunAt = [&](int32_t Y) {
    const int64_t Row = SourceRow(Y);
    int32_t End = Y + 1;
    while (End < P.DstH && SourceRow(End) == Row) ++End;
    return TRun{Row, Y, End};
  };
  // Gathers runs side by side (the memory serves a few streams of lines faster than one), each
  // into its first row. An enlarged picture repeats rows: when not streaming, the other rows of
  // a run are copies of its first, just written and still in the cache.
  auto Draw = [&](const TRun* Runs, int Count) {
    uint8_t* Dsts[kernels::NearestRowsMax];
    const uint8_t* Srcs[kernels::NearestRowsMax];
    for (int R = 0; R < Count; ++R) {
      Dsts[R] = DstRow(Runs[R].First);
      Srcs[R] = Src.ScanLine(static_cast<int>(Runs[R].Row));
    }
    K.Nearest(Dsts, Srcs, Count, Ix, P.DstW, Stream);
    for (int R = 0; R < Count; ++R)
      for (int32_t Y = Runs[R].First + 1; Y < Runs[R].End; ++Y)
        std::memcpy(DstRow(Y), Dsts[R], RowBytes);
  };
  // A streamed row is not in the cache to be copied from: streaming, a run of several rows is
  // gathered into a scratch row in the cache and streamed from there to each of its rows.
  auto DrawThroughScratch = [&](const TRun& Run) {
    S.Rows[0].resize(RowBytes);
    uint8_t* Row = S.Rows[0].data();
    const uint8_t* Line = Src.ScanLine(static_cast<int>(Run.Row));
    K.Nearest(&Row, &Line, 1, Ix, P.DstW, false);
    for (int32_t Y = Run.First; Y < Run.End; ++Y) K.StreamPixels(DstRow(Y), Row, P.DstW);
  };
  TRun Waiting[kernels::NearestRowsMax];
  int Pending = 0;
  for (int32_t Y = 0; Y < P.DstH;) {
    const TRun Run = RunAt(Y);
    Y = Run.End;
    if (Stream && Run.End - Run.First > 1) {
      DrawThroughScratch(Run);
      continue;
    }
    Waiting[Pending++] = Run;
    if (Pending == kernels::NearestRowsMax) {
      Draw(Waiting, Pending);
      Pending = 0;
    }
  }
  if (Pending > 0) Draw(Waiting, Pending);
  if (Stream) K.StreamFence();
}

const TKernels* VectorKernels(const TCpuFeatures& Cpu) {
#if defined(__x86_64__) || defined(__i386__)
  static const TKernels Avx2{kernels::SmoothHorizontal_AVX2, kernels::SmoothVertical_AVX2,
                             kernels::Nearest_AVX2, kernels::StreamPixels_SSE2,
                             kernels::StreamFence_SSE2};
  static const TKernels Sse2{kernels::SmoothHorizontal_SSE2, kernels::SmoothVertical_SSE2,
                             kernels::Nearest_SSE2, kernels::StreamPixels_SSE2,
                             kernels::StreamFence_SSE2};
  if (Cpu.AVX2) return &Avx2;
  if (Cpu.SSE2) return &Sse2;
#else
  (void)Cpu;
#endif
  return nullptr;
}

}  // namespace

bool ClipStretchArea(double& SrcLeft, double& SrcTop, double& SrcW, double& SrcH, double& DstLeft,
                     double& DstTop, int32_t& DstW, int32_t& DstH, int32_t SrcBitmapWidth,
                     int32_t SrcBitmapHeight, int32_t DstBitmapWidth, int32_t DstBitmapHeight) {
  const double ScaleX = SrcW / DstW;
  const double ScaleY = SrcH / DstH;
  const double SrcBW = SrcBitmapWidth, SrcBH = SrcBitmapHeight;
  const double DstBW = DstBitmapWidth, DstBH = DstBitmapHeight;
  if (!(0 <= SrcLeft && SrcLeft <= SrcBW && 0 <= SrcTop && SrcTop <= SrcBH && DstLeft < DstBW &&
        DstTop < DstBH && DstW + DstLeft > 0 && DstH + DstTop > 0))
    return false;
  if (DstLeft < 0) {
    SrcW = (DstW + DstLeft) * ScaleX;
    SrcLeft = SrcLeft + std::fabs(DstLeft) * ScaleX;
    DstW = TruncI32(DstW + DstLeft);
    DstLeft = 0;
  }
  if (DstTop < 0) {
    SrcH = (DstH + DstTop) * ScaleY;
    SrcTop = SrcTop + std::fabs(DstTop) * ScaleY;
    DstH = TruncI32(DstH + DstTop);
    DstTop = 0;
  }
  if (DstLeft + DstW > DstBW) {
    SrcW = (DstBW - DstLeft) * ScaleX;
    DstW = TruncI32(DstBW - DstLeft);
  }
  if (DstTop + DstH > DstBH) {
    SrcH = (DstBH - DstTop) * ScaleY;
    DstH = TruncI32(DstBH - DstTop);
  }
  if (DstW <= 0 || DstH <= 0) return false;
  if (!(0 <= SrcLeft && SrcLeft <= SrcBW && 0 <= SrcTop && SrcTop <= SrcBH)) return false;
  if (SrcLeft + SrcW > SrcBW) SrcW = SrcBW - SrcLeft;
  if (SrcTop + SrcH > SrcBH) SrcH = SrcBH - SrcTop;
  return true;
}

TStretchPlan PlanStretch(int32_t DstW, int32_t DstH, double SrcLeft, double SrcTop, double SrcW,
                         double SrcH, double DstLeft, double DstTop, int32_t SrcBitmapWidth,
                         int32_t SrcBitmapHeight, int32_t DstBitmapWidth,
                         int32_t DstBitmapHeight) {
  TStretchPlan P;
  P.StepX = TruncU32(SrcW * 65535 / DstW);
  P.StepY = TruncU32(SrcH * 65535 / DstH);
  // The product is formed in 32 bits (as a 32-bit variable holds it), the division in floating
  // point.
  P.InvX = TruncU32(static_cast<int32_t>(static_cast<uint32_t>(DstW) * 65535u) / SrcW);
  P.InvY = TruncU32(static_cast<int32_t>(static_cast<uint32_t>(DstH) * 65535u) / SrcH);
  if (!ClipStretchArea(SrcLeft, SrcTop, SrcW, SrcH, DstLeft, DstTop, DstW, DstH, SrcBitmapWidth,
                       SrcBitmapHeight, DstBitmapWidth, DstBitmapHeight))
    return P;
  P.X0 = TruncU32(SrcLeft * 65535);
  P.SrcRow0 = TruncI32(SrcTop);
  P.DstCol0 = TruncI32(DstLeft);
  P.DstRow0 = TruncI32(DstTop);
  // Clipping keeps the destination inside its bitmap; the minimum only guards the writes.
  P.DstW = std::min(DstW, DstBitmapWidth - P.DstCol0);
  P.DstH = std::min(DstH, DstBitmapHeight - P.DstRow0);
  P.SrcWi = TruncI32(SrcW);
  P.SrcHi = TruncI32(SrcH);
  P.Draw = P.DstW > 0 && P.DstH > 0 && SrcBitmapWidth > 0 && SrcBitmapHeight > 0;

  // Inner pixels fall before the rectangle's last source column. A rectangle less than two
  // columns wide has none: every pixel is a tail pixel, sampled from X0 on.
  if (P.SrcWi >= 1) {
    const int64_t Inner = (static_cast<int64_t>(P.SrcWi - 1) * P.InvX) >> 16;
    P.Inner = std::clamp<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(Inner)), 0, P.DstW);
  }
  P.Tail = P.DstW - P.Inner;

  if (int64_t{P.SrcRow0} + P.SrcHi < SrcBitmapHeight) {
    P.MainRows = P.DstH;  // a source row exists below the rectangle
  } else {
    const int64_t Main =
        P.SrcHi >= 1 ? static_cast<int64_t>(P.SrcHi - 1) * P.InvY / 65535 : int64_t{0};
    P.MainRows = static_cast<int32_t>(std::clamp<int64_t>(Main, 0, P.DstH));
  }
  P.BottomRows = P.DstH - P.MainRows;
  return P;
}

void StretchNearest(int32_t DstW, int32_t DstH, const TBitmap& SrcBitmap, double SrcLeft,
                    double SrcTop, double SrcW, double SrcH, double DstLeft, double DstTop,
                    TBitmap& DstBitmap, const TCpuFeatures& Cpu) {
  CheckBitmaps(SrcBitmap, DstBitmap);
  const TStretchPlan P =
      PlanStretch(DstW, DstH, SrcLeft, SrcTop, SrcW, SrcH, DstLeft, DstTop, SrcBitmap.Width(),
                  SrcBitmap.Height(), DstBitmap.Width(), DstBitmap.Height());
  if (!P.Draw) return;
  if (const TKernels* K = VectorKernels(Cpu))
    StretchNearestTables(P, SrcBitmap, DstBitmap, *K);
  else
    StretchNearest_C(P, SrcBitmap, DstBitmap);
}

void StretchNearest(int32_t DstW, int32_t DstH, const TBitmap& SrcBitmap, double SrcLeft,
                    double SrcTop, double SrcW, double SrcH, double DstLeft, double DstTop,
                    TBitmap& DstBitmap) {
  StretchNearest(DstW, DstH, SrcBitmap, SrcLeft, SrcTop, SrcW, SrcH, DstLeft, DstTop, DstBitmap,
                 CpuFeatures());
}

void StretchSmooth(int32_t DstW, int32_t DstH, const TBitmap& SrcBitmap, double SrcLeft,
                   double SrcTop, double SrcW, double SrcH, double DstLeft, double DstTop,
                   TBitmap& DstBitmap, const TCpuFeatures& Cpu) {
  CheckBitmaps(SrcBitmap, DstBitmap);
  const TStretchPlan P =
      PlanStretch(DstW, DstH, SrcLeft, SrcTop, SrcW, SrcH, DstLeft, DstTop, SrcBitmap.Width(),
                  SrcBitmap.Height(), DstBitmap.Width(), DstBitmap.Height());
  if (!P.Draw) return;
  const TKernels* K = VectorKernels(Cpu);
  // The tables need two source columns; a one-column source takes the reference form.
  if (K && SrcBitmap.Width() >= 2)
    StretchSmoothTables(P, SrcBitmap, DstBitmap, *K);
  else
    StretchSmooth_C(P, SrcBitmap, DstBitmap);
}

void StretchSmooth(int32_t DstW, int32_t DstH, const TBitmap& SrcBitmap, double SrcLeft,
                   double SrcTop, double SrcW, double SrcH, double DstLeft, double DstTop,
                   TBitmap& DstBitmap) {
  StretchSmooth(DstW, DstH, SrcBitmap, SrcLeft, SrcTop, SrcW, SrcH, DstLeft, DstTop, DstBitmap,
                CpuFeatures());
}

}  // namespace qc
