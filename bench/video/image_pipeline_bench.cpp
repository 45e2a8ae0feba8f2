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

constexpr int kW = 1920, kH = 1080;

std::vector<uint8_t> ScreenPicture() {
  std::vector<uint8_t> p(size_t(kW) * kH * 4);
  uint32_t seed = 777;
  for (auto& b : p) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(seed >> 24);
  }
  return p;
}

void Memcpy(benchmark::State& state) {
  const std::vector<uint8_t> src = ScreenPicture();
  std::vector<uint8_t> dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
}

void Draw(benchmark::State& state, TPixelFormat format) {
  const std::vector<uint8_t> src = ScreenPicture();
  const qc::TPixels32 view{src.data(), kW * 4, kW, kH};
  std::vector<uint8_t> rows(qc::RowStride(kW, format) * kH);
  const qc::TBitmapView frame{rows.data(), kW, kH, qc::RowStride(kW, format), format};
  qc::HalftoneLookup();  // built once per process, not per frame
  for (auto _ : state) {
    qc::DrawPixels32(frame, 0, 0, kW, kH, view);
    benchmark::DoNotOptimize(rows.data());
    benchmark::ClobberMemory();
  }
}

void Widen(benchmark::State& state, TPixelFormat from, TPixelFormat to) {
  const std::vector<uint8_t> src = ScreenPicture();
  TBitmap f(kW, kH, from);
  qc::DrawPixels32(f, 0, 0, kW, kH, qc::TPixels32{src.data(), kW * 4, kW, kH});
  std::vector<uint8_t> rows(qc::RowStride(kW, to) * kH);
  const qc::TBitmapView wide{rows.data(), kW, kH, qc::RowStride(kW, to), to};
  for (auto _ : state) {
    qc::WidenRows(wide, f.Bits(), f.Stride(), from);
    benchmark::DoNotOptimize(rows.data());
    benchmark::ClobberMemory();
  }
}

}  // namespace

int main(int argc, char** argv) {
  auto ms = [](benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseRealTime();
  };
  const std::vector<std::string> names = {"memcpy_1920x1080x4", "draw_BGRX_to_16", "draw_BGRX_to_8",
                                          "draw_BGRX_to_24",    "draw_BGRX_to_32", "widen_8_to_24",
                                          "widen_16_to_24",     "widen_16_to_32"};
  ms(benchmark::RegisterBenchmark(names[0].c_str(), Memcpy));
  ms(benchmark::RegisterBenchmark(names[1].c_str(), Draw, qc::pf16bit));
  ms(benchmark::RegisterBenchmark(names[2].c_str(), Draw, qc::pf8bit));
  ms(benchmark::RegisterBenchmark(names[3].c_str(), Draw, qc::pf24bit));
  ms(benchmark::RegisterBenchmark(names[4].c_str(), Draw, qc::pf32bit));
  ms(benchmark::RegisterBenchmark(names[5].c_str(), Widen, qc::pf8bit, qc::pf24bit));
  ms(benchmark::RegisterBenchmark(names[6].c_str(), Widen, qc::pf16bit, qc::pf24bit));
  ms(benchmark::RegisterBenchmark(names[7].c_str(), Widen, qc::pf16bit, qc::pf32bit));
  benchmark::Initialize(&argc, argv);
  qc::bench::TCollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  const double base = reporter.Time(names[0]);
  std::printf("\nPer 1920x1080 frame (ms, and x one 1920x1080x4 memcpy):\n");
  for (const std::string& n : names) {
    const double t = reporter.Time(n);
    if (t > 0) std::printf("%-22s %8.3f ms %8.2f x\n", n.c_str(), t, base > 0 ? t / base : 0.0);
  }
  return 0;
}
