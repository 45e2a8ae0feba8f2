// WAV reading throughput: TWaveIn handing out a large PCM, IMA ADPCM and Microsoft ADPCM file
// in the blocks a sink asks for, beside `cp` of the same file in the same run. The files are
// larger than the CPU caches and sit in the page cache (each is read once before timing).
//
// Usage: audio_wave_in_bench [folder]   (default: $TMPDIR or /tmp)

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "audio/adpcm_decode.h"
#include "audio/wave_in.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string Le16(uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string Le32(uint32_t v) {
  return Le16(static_cast<uint16_t>(v)) + Le16(static_cast<uint16_t>(v >> 16));
}

// Writes a WAV file: format chunk body, optional fact count, then `blocks` blocks made by fill.
template <typename Fill>
void WriteWave(const std::string& path, const std::string& fmtBody, bool fact, uint32_t frames,
               std::size_t blockBytes, std::size_t blocks, Fill fill) {
  const uint64_t dataBytes = uint64_t{blockBytes} * blocks;
  std::string header = "RIFF" + Le32(static_cast<uint32_t>(dataBytes + 100)) + "WAVE";
  header += "fmt " + Le32(static_cast<uint32_t>(fmtBody.size())) + fmtBody;
  if (fact) header += "fact" + Le32(4) + Le32(frames);
  header += "data" + Le32(static_cast<uint32_t>(dataBytes));
  std::ofstream out(path, std::ios::binary);
  out.write(header.data(), static_cast<std::streamsize>(header.size()));
  std::string block(blockBytes, '\0');
  std::mt19937 rng(1);
  for (std::size_t b = 0; b < blocks; ++b) {
    fill(block, rng);
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
}

// Reads the whole file through the reader as a sink does; returns bytes handed out and seconds.
std::pair<uint64_t, double> ReadThrough(const std::string& path) {
  qc::TWaveIn in;
  in.SetFileName(path);
  const auto t0 = Clock::now();
  in.OpenInput();
  uint64_t total = 0;
  for (;;) {
    uint8_t* buffer = nullptr;
    uint32_t bytes = 16384;
    in.NextBlock(buffer, bytes);
    if (bytes == 0) break;
    total += bytes;
  }
  in.CloseInput();
  return {total, std::chrono::duration<double>(Clock::now() - t0).count()};
}

double CopySeconds(const std::string& path, const std::string& copy) {
  const std::string command = "cp '" + path + "' '" + copy + "'";
  const auto t0 = Clock::now();
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "cp failed\n");
  const double s = std::chrono::duration<double>(Clock::now() - t0).count();
  std::filesystem::remove(copy);
  return s;
}

void Report(const char* name, const std::string& path, const std::string& folder) {
  const double fileMb = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
  ReadThrough(path);  // warm the page cache
  double best = 1e9, bestCp = 1e9;
  uint64_t out = 0;
  for (int i = 0; i < 3; ++i) {
    const auto [bytes, s] = ReadThrough(path);
    out = bytes;
    best = std::min(best, s);
    bestCp = std::min(bestCp, CopySeconds(path, folder + "/wave_in_bench_copy.wav"));
  }
  std::printf(
      "%-18s file %7.1f MB -> %7.1f MB PCM: reader %8.1f MB/s of file (%8.1f MB/s PCM out), "
      "cp %8.1f MB/s, reader/cp %.2f\n",
      name, fileMb, static_cast<double>(out) / 1e6, fileMb / best,
      static_cast<double>(out) / 1e6 / best, fileMb / bestCp, bestCp / best);
}

}  // namespace

int main(int argc, char** argv) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string folder = argc > 1 ? argv[1] : (tmp ? tmp : "/tmp");
  const std::string base = folder + "/wave_in_bench_" + std::to_string(::getpid());

  // 256 MB of 16-bit stereo PCM (about 25 minutes at 44.1 kHz).
  const std::string pcm = base + "_pcm.wav";
  WriteWave(pcm, Le16(1) + Le16(2) + Le32(44100) + Le32(176400) + Le16(4) + Le16(16), false, 0,
            1 << 20, 256, [](std::string& b, std::mt19937& rng) {
              for (auto& c : b) c = static_cast<char>(rng());
            });

  // 64 MB of stereo IMA ADPCM and Microsoft ADPCM in 2048-byte blocks (random codes are valid).
  const std::size_t align = 2048, blocks = 32768;
  const auto imaPer = static_cast<uint16_t>(qc::ImaBlockFrames(align, 2));
  const auto msPer = static_cast<uint16_t>(qc::MsBlockFrames(align, 2));
  const std::string ima = base + "_ima.wav";
  WriteWave(
      ima,
      Le16(0x11) + Le16(2) + Le32(44100) + Le32(0) + Le16(align) + Le16(4) + Le16(2) + Le16(imaPer),
      true, static_cast<uint32_t>(blocks * imaPer), align, blocks,
      [](std::string& b, std::mt19937& rng) {
        for (auto& c : b) c = static_cast<char>(rng());
        b[2] = static_cast<char>(rng() % 89);
        b[6] = static_cast<char>(rng() % 89);
      });
  const std::string ms = base + "_ms.wav";
  std::string msFmt = Le16(2) + Le16(2) + Le32(44100) + Le32(0) + Le16(align) + Le16(4) + Le16(32) +
                      Le16(msPer) + Le16(7);
  const int16_t pairs[7][2] = {{256, 0}, {512, -256}, {0, 0},     {192, 64},
                               {240, 0}, {460, -208}, {392, -232}};
  for (const auto& p : pairs)
    msFmt += Le16(static_cast<uint16_t>(p[0])) + Le16(static_cast<uint16_t>(p[1]));
  WriteWave(ms, msFmt, true, static_cast<uint32_t>(blocks * msPer), align, blocks,
            [](std::string& b, std::mt19937& rng) {
              for (auto& c : b) c = static_cast<char>(rng());
              b[0] = static_cast<char>(rng() % 7);
              b[1] = static_cast<char>(rng() % 7);
              b[2] = 16;  // small deltas
              b[3] = 0;
              b[4] = 16;
              b[5] = 0;
            });

  Report("PCM 16-bit stereo", pcm, folder);
  Report("IMA ADPCM stereo", ima, folder);
  Report("MS ADPCM stereo", ms, folder);
  for (const auto& f : {pcm, ima, ms}) std::filesystem::remove(f);
  return 0;
}
