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

struct TCase {
  int SrcW, SrcH, DstW, DstH;
};
const TCase Cases[] = {{1920, 1080, 512, 281}, {1920, 1080, 1280, 720}, {640, 480, 1280, 960}};

std::string CaseName(const TCase& C) {
  return std::to_string(C.SrcW) + "x" + std::to_string(C.SrcH) + "->" + std::to_string(C.DstW) +
         "x" + std::to_string(C.DstH);
}

TBitmap Picture(int W, int H) {
  TBitmap B(W, H, qc::pf32bit);
  uint32_t Seed = 12345;
  for (size_t I = 0; I < B.ImageSize(); ++I) {
    Seed = Seed * 1664525u + 1013904223u;
    B.Bits()[I] = static_cast<uint8_t>(Seed >> 24);
  }
  return B;
}

void SetRate(benchmark::State& State, const TCase& C) {
  State.counters["dst_Mpix/s"] = benchmark::Counter(
      double(C.DstW) * C.DstH * double(State.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

void Ours(benchmark::State& State, TCase C, bool Smooth, TCpuFeatures Cpu) {
  const TBitmap Src = Picture(C.SrcW, C.SrcH);
  TBitmap Dst(C.DstW, C.DstH, qc::pf32bit);
  for (auto _ : State) {
    if (Smooth)
      qc::StretchSmooth(C.DstW, C.DstH, Src, 0, 0, C.SrcW, C.SrcH, 0, 0, Dst, Cpu);
    else
      qc::StretchNearest(C.DstW, C.DstH, Src, 0, 0, C.SrcW, C.SrcH, 0, 0, Dst, Cpu);
    benchmark::DoNotOptimize(Dst.Bits());
    benchmark::ClobberMemory();
  }
  SetRate(State, C);
}

void Swscale(benchmark::State& State, TCase C, int Flags) {
  const TBitmap Src = Picture(C.SrcW, C.SrcH);
  TBitmap Dst(C.DstW, C.DstH, qc::pf32bit);
  SwsContext* Ctx = sws_getContext(C.SrcW, C.SrcH, AV_PIX_FMT_BGRA, C.DstW, C.DstH,
                                   AV_PIX_FMT_BGRA, Flags, nullptr, nullptr, nullptr);
  if (!Ctx) {
    State.SkipWithError("sws_getContext failed");
    return;
  }
  const uint8_t* SrcPlanes[1] = {Src.Bits()};
  const int SrcStride[1] = {int(Src.Stride())};
  uint8_t* DstPlanes[1] = {Dst.Bits()};
  const int DstStride[1] = {int(Dst.Stride())};
  for (auto _ : State) {
    sws_scale(Ctx, SrcPlanes, SrcStride, 0, C.SrcH, DstPlanes, DstStride);
    benchmark::DoNotOptimize(Dst.Bits());
    benchmark::ClobberMemory();
  }
  sws_freeContext(Ctx);
  SetRate(State, C);
}

struct TLevel {
  const char* Name;
  TCpuFeatures Cpu;
};

}  // namespace

int main(int argc, char** argv) {
  const TCpuFeatures Have = TCpuFeatures::Detect();
  std::vector<TLevel> Levels = {{"C", {false, false}}};
  if (Have.SSE2) Levels.push_back({"SSE2", Have.Masked({true, false})});
  if (Have.AVX2) Levels.push_back({"AVX2", Have});

  auto Ms = [](benchmark::internal::Benchmark* B) { B->Unit(benchmark::kMillisecond)->UseRealTime(); };
  for (const TCase& C : Cases) {
    const std::string N = CaseName(C);
    for (const TLevel& L : Levels) {
      Ms(benchmark::RegisterBenchmark(("StretchSmooth_" + std::string(L.Name) + "/" + N).c_str(),
                                      Ours, C, true, L.Cpu));
      Ms(benchmark::RegisterBenchmark(("StretchNearest_" + std::string(L.Name) + "/" + N).c_str(),
                                      Ours, C, false, L.Cpu));
    }
    Ms(benchmark::RegisterBenchmark(("swscale_BILINEAR/" + N).c_str(), Swscale, C, SWS_BILINEAR));
    Ms(benchmark::RegisterBenchmark(("swscale_FAST_BILINEAR/" + N).c_str(), Swscale, C,
                                    SWS_FAST_BILINEAR));
    Ms(benchmark::RegisterBenchmark(("swscale_POINT/" + N).c_str(), Swscale, C, SWS_POINT));
  }
  benchmark::Initialize(&argc, argv);
  qc::bench::TCollectingReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);

  const char* Best = Levels.back().Name;
  std::printf("\nRatios (time of the peer / time of ours; higher is better), ours = %s:\n", Best);
  std::printf("%-22s %12s %12s %12s %12s %12s %12s\n", "case", "smooth/C", "smooth/BILIN",
              "smooth/FAST", "nearest/C", "nearest/POINT", "smooth Mpx/s");
  for (const TCase& C : Cases) {
    const std::string N = CaseName(C);
    const double Smooth = Reporter.Time("StretchSmooth_" + std::string(Best) + "/" + N);
    const double Nearest = Reporter.Time("StretchNearest_" + std::string(Best) + "/" + N);
    auto Ratio = [](double Peer, double Our) { return Our > 0 ? Peer / Our : 0.0; };
    std::printf("%-22s %12.2f %12.2f %12.2f %12.2f %12.2f %12.1f\n", N.c_str(),
                Ratio(Reporter.Time("StretchSmooth_C/" + N), Smooth),
                Ratio(Reporter.Time("swscale_BILINEAR/" + N), Smooth),
                Ratio(Reporter.Time("swscale_FAST_BILINEAR/" + N), Smooth),
                Ratio(Reporter.Time("StretchNearest_C/" + N), Nearest),
                Ratio(Reporter.Time("swscale_POINT/" + N), Nearest),
                Smooth > 0 ? double(C.DstW) * C.DstH / (Smooth * 1e3) : 0.0);
  }
  std::printf("Goals: smooth >= 5x swscale bilinear and >= 2x the plain C form on every case.\n");
  return 0;
}
