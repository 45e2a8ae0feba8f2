// The frame's way through the engine per 1920x1080 frame: a BGRX screen picture drawn into the
// frame at 8, 16 and 24 bits, the frame saved as its BMP image and loaded back, and 8- and
// 16-bit BMP images loaded as 24 bits for the encoder. Each in milliseconds and as a multiple of
// one 1920x1080x4 memcpy measured in the same run.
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
  TBitmap Frame(W, H, Format);
  qc::HalftoneLookup();  // built once per process, not per frame
  for (auto _ : State) {
    qc::DrawPixels32(Frame, 0, 0, W, H, View);
    benchmark::DoNotOptimize(Frame.Bits());
    benchmark::ClobberMemory();
  }
}

TBitmap Frame(TPixelFormat Format) {
  const std::vector<uint8_t> Src = ScreenPicture();
  TBitmap F(W, H, Format);
  qc::DrawPixels32(F, 0, 0, W, H, qc::TPixels32{Src.data(), W * 4, W, H});
  return F;
}

void SaveLoad(benchmark::State& State, TPixelFormat Format) {
  const TBitmap F = Frame(Format);
  std::vector<uint8_t> Image;
  TBitmap Back;
  for (auto _ : State) {
    F.SaveToBytes(Image);
    Back.LoadFromBytes(Image.data(), Image.size());
    benchmark::DoNotOptimize(Back.Bits());
    benchmark::ClobberMemory();
  }
}

void LoadAs24(benchmark::State& State, TPixelFormat Format) {
  const std::vector<uint8_t> Image = Frame(Format).SaveToBytes();
  TBitmap Work;
  for (auto _ : State) {
    Work.LoadFromBytesAs(qc::pf24bit, Image.data(), Image.size());
    benchmark::DoNotOptimize(Work.Bits());
    benchmark::ClobberMemory();
  }
}

}  // namespace

int main(int argc, char** argv) {
  auto Ms = [](benchmark::internal::Benchmark* B) { B->Unit(benchmark::kMillisecond)->UseRealTime(); };
  const std::vector<std::string> Names = {
      "memcpy_1920x1080x4", "draw_BGRX_to_16",      "draw_BGRX_to_8",       "draw_BGRX_to_24",
      "bmp_save_load_8",    "bmp_save_load_16",     "bmp_save_load_24",     "bmp_load_8_as_24",
      "bmp_load_16_as_24"};
  Ms(benchmark::RegisterBenchmark(Names[0].c_str(), Memcpy));
  Ms(benchmark::RegisterBenchmark(Names[1].c_str(), Draw, qc::pf16bit));
  Ms(benchmark::RegisterBenchmark(Names[2].c_str(), Draw, qc::pf8bit));
  Ms(benchmark::RegisterBenchmark(Names[3].c_str(), Draw, qc::pf24bit));
  Ms(benchmark::RegisterBenchmark(Names[4].c_str(), SaveLoad, qc::pf8bit));
  Ms(benchmark::RegisterBenchmark(Names[5].c_str(), SaveLoad, qc::pf16bit));
  Ms(benchmark::RegisterBenchmark(Names[6].c_str(), SaveLoad, qc::pf24bit));
  Ms(benchmark::RegisterBenchmark(Names[7].c_str(), LoadAs24, qc::pf8bit));
  Ms(benchmark::RegisterBenchmark(Names[8].c_str(), LoadAs24, qc::pf16bit));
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
