// StretchSmooth and StretchNearest on 32-bit BGRX pictures beside libswscale (bilinear, fast
// bilinear, point) on the same pictures in the same run; destination Mpixel/s and the ratios.
// Every kernel our processor has is measured, the plain C form included.
//   video_image_resample_bench [Google Benchmark options]

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "image_bench_report.h"
#include "video/bitmap.h"
#include "video/resample.h"

namespace {

using qc::TBitmap;
using qc::TCpuFeatures;

// One resampling case: the whole source picture stretched to the whole destination. CaseName turns
// it into the suffix of every benchmark name.
struct TCase {
  int SrcW, SrcH, DstW, DstH;
};
// The first two cases shrink 1920x1080 (to 512x281 and to 1280x720); the third enlarges 640x480 to
// 1280x960, twice each side.
const TCase Cases[] = {{1920, 1080, 512, 281}, {1920, 1080, 1280, 720}, {640, 480, 1280, 960}};

// For example "640x480->1280x960". Registration and the ratio table both build names from it, so
// the two lookups must stay the same.
std::string CaseName(const TCase& c) {
  return std::to_string(c.SrcW) + "x" + std::to_string(c.SrcH) + "->" + std::to_string(c.DstW) +
         "x" + std::to_string(c.DstH);
}

// Fills ImageSize() bytes from Bits() with the high byte of a fixed-seed linear congruential
// sequence, so every run and both libraries scale the same pixels.
TBitmap Picture(int w, int h) {
  TBitmap b(w, h, qc::pf32bit);
  uint32_t seed = 12345;
  for (size_t i = 0; i < b.ImageSize(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    b.Bits()[i] = static_cast<uint8_t>(seed >> 24);
  }
  return b;
}

// Gives the total destination pixels over all iterations, in millions, and kIsRate divides it by
// the measured time. For example, 1280x720 is 0.9216 Mpixel per iteration, so 500 iterations in 1
// s report 460.8.
void SetRate(benchmark::State& state, const TCase& c) {
  state.counters["dst_Mpix/s"] = benchmark::Counter(
      double(c.DstW) * c.DstH * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

// The same function serves every kernel level, because cpu is passed through to the stretch call.
// Both stretches work from the source origin into the destination origin.
void Ours(benchmark::State& state, TCase c, bool smooth, TCpuFeatures cpu) {
  const TBitmap src = Picture(c.SrcW, c.SrcH);
  TBitmap dst(c.DstW, c.DstH, qc::pf32bit);
  for (auto _ : state) {
    if (smooth)
      qc::StretchSmooth(c.DstW, c.DstH, src, 0, 0, c.SrcW, c.SrcH, 0, 0, dst, cpu);
    else
      qc::StretchNearest(c.DstW, c.DstH, src, 0, 0, c.SrcW, c.SrcH, 0, 0, dst, cpu);
    // These keep the compiler from discarding the writes into dst as unused.
    benchmark::DoNotOptimize(dst.Bits());
    benchmark::ClobberMemory();
  }
  SetRate(state, c);
}

// The context is built outside the timed loop, so only sws_scale is measured. If it fails, the run
// is skipped with an error, the reporter keeps no time for it, and its ratio columns print 0.
void Swscale(benchmark::State& state, TCase c, int flags) {
  const TBitmap src = Picture(c.SrcW, c.SrcH);
  TBitmap dst(c.DstW, c.DstH, qc::pf32bit);
  SwsContext* ctx = sws_getContext(c.SrcW, c.SrcH, AV_PIX_FMT_BGRA, c.DstW, c.DstH, AV_PIX_FMT_BGRA,
                                   flags, nullptr, nullptr, nullptr);
  if (!ctx) {
    state.SkipWithError("sws_getContext failed");
    return;
  }
  // Single-plane BGRA in and out; strides are narrowed to int as sws_scale takes them.
  const uint8_t* srcPlanes[1] = {src.Bits()};
  const int srcStride[1] = {int(src.Stride())};
  uint8_t* dstPlanes[1] = {dst.Bits()};
  const int dstStride[1] = {int(dst.Stride())};
  for (auto _ : state) {
    sws_scale(ctx, srcPlanes, srcStride, 0, c.SrcH, dstPlanes, dstStride);
    benchmark::DoNotOptimize(dst.Bits());
    benchmark::ClobberMemory();
  }
  sws_freeContext(ctx);
  SetRate(state, c);
}

struct TLevel {
  const char* Name;
  TCpuFeatures Cpu;
};

}  // namespace

int main(int argc, char** argv) {
  const TCpuFeatures have = TCpuFeatures::Detect();
  // The C level always runs with both features off. SSE2 is added only when detected, and AVX2
  // passes the whole detected set. The push order makes levels.back() the highest level available.
  std::vector<TLevel> levels = {{"C", {false, false}}};
  if (have.SSE2) levels.push_back({"SSE2", have.Masked({true, false})});
  if (have.AVX2) levels.push_back({"AVX2", have});

  auto ms = [](benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseRealTime();
  };
  for (const TCase& c : Cases) {
    const std::string n = CaseName(c);
    for (const TLevel& l : levels) {
      ms(benchmark::RegisterBenchmark(("StretchSmooth_" + std::string(l.Name) + "/" + n).c_str(),
                                      Ours, c, true, l.Cpu));
      ms(benchmark::RegisterBenchmark(("StretchNearest_" + std::string(l.Name) + "/" + n).c_str(),
                                      Ours, c, false, l.Cpu));
    }
    ms(benchmark::RegisterBenchmark(("swscale_BILINEAR/" + n).c_str(), Swscale, c, SWS_BILINEAR));
    ms(benchmark::RegisterBenchmark(("swscale_FAST_BILINEAR/" + n).c_str(), Swscale, c,
                                    SWS_FAST_BILINEAR));
    ms(benchmark::RegisterBenchmark(("swscale_POINT/" + n).c_str(), Swscale, c, SWS_POINT));
  }
  benchmark::Initialize(&argc, argv);
  qc::bench::TCollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  // This is AVX2 when detected, otherwise SSE2, otherwise C. With C only, the smooth/C and
  // nearest/C columns compare C with itself.
  const char* best = levels.back().Name;
  std::printf("\nRatios (time of the peer / time of ours; higher is better), ours = %s:\n", best);
  std::printf("%-22s %12s %12s %12s %12s %12s %12s\n", "case", "smooth/C", "smooth/BILIN",
              "smooth/FAST", "nearest/C", "nearest/POINT", "smooth Mpx/s");
  for (const TCase& c : Cases) {
    const std::string n = CaseName(c);
    const double smooth = reporter.Time("StretchSmooth_" + std::string(best) + "/" + n);
    const double nearest = reporter.Time("StretchNearest_" + std::string(best) + "/" + n);
    // The peer's time over ours, so 2.00 means ours took half the time. A missing or failed "ours"
    // gives 0 instead of a division by zero.
    auto ratio = [](double peer, double our) { return our > 0 ? peer / our : 0.0; };
    // The last column converts milliseconds to Mpixel/s: for example 1280x720 in 2 ms is 921600 /
    // 2000 = 460.8.
    std::printf("%-22s %12.2f %12.2f %12.2f %12.2f %12.2f %12.1f\n", n.c_str(),
                ratio(reporter.Time("StretchSmooth_C/" + n), smooth),
                ratio(reporter.Time("swscale_BILINEAR/" + n), smooth),
                ratio(reporter.Time("swscale_FAST_BILINEAR/" + n), smooth),
                ratio(reporter.Time("StretchNearest_C/" + n), nearest),
                ratio(reporter.Time("swscale_POINT/" + n), nearest),
                smooth > 0 ? double(c.DstW) * c.DstH / (smooth * 1e3) : 0.0);
  }
  // Printed as fixed text. No figure is checked against it, and the exit code stays 0.
  std::printf("Goals: smooth >= 5x swscale bilinear and >= 2x the plain C form on every case.\n");
  return 0;
}
