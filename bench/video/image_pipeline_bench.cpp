// The frame's way through the engine per 1920x1080 frame: a BGRX screen picture drawn once into
// a store buffer at 8, 16, 24 and 32 bits (the last two are the rows the writer takes), and 8-
// and 16-bit frames widened to the writer's 24 or 32 bits. Each in milliseconds and as a
// multiple of one 1920x1080x4 memcpy measured in the same run.
//   video_image_pipeline_bench [Google Benchmark options]

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "image_bench_report.h"
#include "video/bitmap.h"

namespace {

using qc::TBitmap;
using qc::TPixelFormat;

constexpr int W = 1920, H = 1080;

std::vector<uint8_t> ScreenPicture() {
  std::vector<uint8_t> P(size_t(W) * H * 4);
  uint32_t Seed = 777;
  for (auto& B : P) {
    Seed = Seed * 1664525u + 1013904223u;
    B = static_cast<uint8_t>(Seed >> 24);
  }
  return P;
}

void Memcpy(benchmark::State& State) {
  const std::vector<uint8_t> Src = ScreenPicture();
  std::vector<uint8_t> Dst(Src.size());
  for (auto _ : State) {
    std::memcpy(Dst.data(), Src.data(), Src.size());
    benchmark::DoNotOptimize(Dst.data());
    benchmark::ClobberMemory();
  }
}

void Draw(benchmark::State& State, TPixelFormat Format) {
  const std::vector<uint8_t> Src = ScreenPicture();
  const qc::TPixels32 View{Src.data(), W * 4, W, H};
  std::vector<uint8_t> Rows(qc::RowStride(W, Format) * H);
  const qc::TBitmapView Frame{Rows.data(), W, H, qc::RowStride(W, Format), Format};
  qc::HalftoneLookup();  // built once per process, not per frame
  for (auto _ : State) {
    qc::DrawPixels32(Frame, 0, 0, W, H, View);
    benchmark::DoNotOptimize(Rows.data());
    benchmark::ClobberMemory();
  }
}

void Widen(benchmark::State& State, TPixelFormat From, TPixelFormat To) {
  const std::vector<uint8_t> Src = ScreenPicture();
  TBitmap F(W, H, From);
  qc::DrawPixels32(F, 0, 0, W, H, qc::TPixels32{Src.data(), W * 4, W, H});
  std::vector<uint8_t> Rows(qc::RowStride(W, To) * H);
  const qc::TBitmapView Wide{Rows.data(), W, H, qc::RowStride(W, To), To};
  for (auto _ : State) {
    qc::WidenRows(Wide, F.Bits(), F.Stride(), From);
    benchmark::DoNotOptimize(Rows.data());
    benchmark::ClobberMemory();
  }
}

}  // namespace

int main(int argc, char** argv) {
  auto Ms = [](benchmark::internal::Benchmark* B) { B->Unit(benchmark::kMillisecond)->UseRealTime(); };
  const std::vector<std::string> Names = {"memcpy_1920x1080x4", "draw_BGRX_to_16", "draw_BGRX_to_8",
                                          "draw_BGRX_to_24",    "draw_BGRX_to_32", "widen_8_to_24",
                                          "widen_16_to_24",     "widen_16_to_32"};
  Ms(benchmark::RegisterBenchmark(Names[0].c_str(), Memcpy));
  Ms(benchmark::RegisterBenchmark(Names[1].c_str(), Draw, qc::pf16bit));
  Ms(benchmark::RegisterBenchmark(Names[2].c_str(), Draw, qc::pf8bit));
  Ms(benchmark::RegisterBenchmark(Names[3].c_str(), Draw, qc::pf24bit));
  Ms(benchmark::RegisterBenchmark(Names[4].c_str(), Draw, qc::pf32bit));
  Ms(benchmark::RegisterBenchmark(Names[5].c_str(), Widen, qc::pf8bit, qc::pf24bit));
  Ms(benchmark::RegisterBenchmark(Names[6].c_str(), Widen, qc::pf16bit, qc::pf24bit));
  Ms(benchmark::RegisterBenchmark(Names[7].c_str(), Widen, qc::pf16bit, qc::pf32bit));
  benchmark::Initialize(&argc, argv);
  qc::bench::TCollectingReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);

  const double Base = Reporter.Time(Names[0]);
  std::printf("\nPer 1920x1080 frame (ms, and x one 1920x1080x4 memcpy):\n");
  for (const std::string& N : Names) {
    const double T = Reporter.Time(N);
    if (T > 0) std::printf("%-22s %8.3f ms %8.2f x\n", N.c_str(), T, Base > 0 ? T / Base : 0.0);
  }
  return 0;
}
