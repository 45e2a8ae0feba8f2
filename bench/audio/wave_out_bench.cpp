// Audio output benchmark, figures printed beside a peer measured in the same run:
//  1. quillo-cli convert of a 60 s 44.1 kHz 16-bit stereo WAV to MP3 at 128 kbit/s, quality 5,
//     against `lame -b 128 -q 5` on the same file (same encoder: the pipeline should add
//     nothing measurable; goal: ratio <= 1.05);
//  2. TWaveOut writing a 256 MB recording from memory, against cp of the written file.
// Usage: audio_out_bench [work folder] (default: a new folder under /tmp).

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/au_classes.h"
#include "audio/wave_out.h"
#include "core/main_thread.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Runs argv quietly; returns its exit code.
int Run(const std::vector<std::string>& argv) {
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// Best wall time of Rounds runs.
double Best(const std::vector<std::string>& argv, int rounds) {
  double best = 1e9;
  for (int i = 0; i < rounds; ++i) {
    auto t0 = Clock::now();
    if (Run(argv) != 0) {
      std::fprintf(stderr, "failed: %s\n", argv[0].c_str());
      return -1;
    }
    best = std::min(best, Seconds(Clock::now() - t0));
  }
  return best;
}

// 60 s of music-like sound (two tones and some noise), so the encoder works as on real input.
void WriteTestWav(const std::string& path, int seconds) {
  const int rate = 44100, frames = rate * seconds;
  std::vector<int16_t> s(static_cast<size_t>(frames) * 2);
  uint32_t noise = 12345;
  for (int i = 0; i < frames; ++i) {
    noise = noise * 1664525u + 1013904223u;
    const double n = (static_cast<int>(noise >> 16) - 32768) / 32768.0;
    s[2 * i] = static_cast<int16_t>(9000 * std::sin(2 * M_PI * 440 * i / rate) + 1500 * n);
    s[2 * i + 1] = static_cast<int16_t>(9000 * std::sin(2 * M_PI * 554 * i / rate) - 1500 * n);
  }
  const uint32_t data = static_cast<uint32_t>(s.size() * 2);
  auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [](uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
  std::string h = "RIFF" + u32(data + 36) + "WAVEfmt " + u32(16) + u16(1) + u16(2) + u32(rate) +
                  u32(rate * 4) + u16(4) + u16(16) + "data" + u32(data);
  std::ofstream f(path, std::ios::binary);
  f.write(h.data(), static_cast<std::streamsize>(h.size()));
  f.write(reinterpret_cast<const char*>(s.data()), data);
}

// An open-ended source handing out one buffer Repeat times (the capture source's role).
class TRepeatSource : public qc::TAuInput {
 public:
  TRepeatSource(std::vector<uint8_t> block, int repeat) : Data(std::move(block)), Left(repeat) {}
  ~TRepeatSource() override { ReleaseReaders(); }
  uint32_t InBitsPerSample() override { return 16; }
  uint32_t InChannels() override { return 2; }
  uint32_t InSampleRate() override { return 44100; }

 protected:
  void StartSource() override {
    InUse = true;
    TotalBytes = -1;
  }
  void StopSource() override { InUse = false; }
  void ProduceBlock(uint8_t*& buffer, uint32_t& bytes) override {
    if (Left == 0) {
      bytes = 0;
      buffer = nullptr;
      return;
    }
    bytes = std::min<uint32_t>(bytes, static_cast<uint32_t>(Data.size() - Pos));
    buffer = Data.data() + Pos;
    Pos += bytes;
    if (Pos == Data.size()) {
      Pos = 0;
      --Left;
    }
    Delivered += bytes;
  }

 private:
  std::vector<uint8_t> Data;
  size_t Pos = 0;
  int Left;
};

}  // namespace

int main(int argc, char** argv) {
  qc::InitMainThread();
  namespace fs = std::filesystem;
  fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "qc_audio_out_bench";
  fs::create_directories(dir);
  const std::string wav = (dir / "in60.wav").string();
  WriteTestWav(wav, 60);

  // 1. MP3: quillo-cli convert vs lame, alternating, best of 5 each.
  const std::vector<std::string> ours{
      QC_CLI_PATH, "convert", wav,         (dir / "ours.mp3").string(),
      "--bitrate", "128",     "--quality", "5"};
  const std::vector<std::string> lame{"lame", "-S", "-b", "128",
                                      "-q",   "5",  wav,  (dir / "lame.mp3").string()};
  double tOurs = 1e9, tLame = 1e9;
  for (int i = 0; i < 5; ++i) {
    tOurs = std::min(tOurs, Best(ours, 1));
    tLame = std::min(tLame, Best(lame, 1));
  }
  std::printf(
      "mp3 60 s 44.1 kHz stereo 128 kbit/s q5: quillo-cli convert %.3f s, lame %.3f s, "
      "ratio %.3f (goal <= 1.05)\n",
      tOurs, tLame, tOurs / tLame);
  std::printf("  sizes: ours %ju bytes, lame %ju bytes\n",
              static_cast<uintmax_t>(fs::file_size(dir / "ours.mp3")),
              static_cast<uintmax_t>(fs::file_size(dir / "lame.mp3")));

  // 2. WAV writing: 256 MB from memory through TWaveOut, then cp of that file.
  std::vector<uint8_t> block(4 << 20);
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 131 + (i >> 11));
  const int repeat = 64;
  const double mb = static_cast<double>(block.size()) * repeat / 1e6;
  const std::string out = (dir / "big.wav").string();
  double tWrite = 1e9, tCp = 1e9, tPlain = 1e9;
  for (int round = 0; round < 3; ++round) {
    // The same data written with plain 16 KB write() calls behind 44 bytes: what the pipeline
    // costs on top of the writes themselves.
    fs::remove(dir / "plain.raw");
    auto t0 = Clock::now();
    {
      qc::TAuFileStream plain((dir / "plain.raw").string(), qc::TAuFileStream::fmCreate);
      plain.WriteBuffer(block.data(), 44);  // a header's worth first, as the WAV file has
      for (int r = 0; r < repeat; ++r)
        for (size_t at = 0; at < block.size(); at += 16384)
          plain.WriteBuffer(block.data() + at, 16384);
    }
    tPlain = std::min(tPlain, Seconds(Clock::now() - t0));
    TRepeatSource source(block, repeat);
    qc::TWaveOut sink;
    sink.SetInput(&source);
    sink.SetFileName(out);
    std::atomic<bool> done{false};
    sink.OnDone = [&](qc::TAuComponent*) { done = true; };
    t0 = Clock::now();
    sink.StartOutput();
    qc::ServeWhileNot([&] { return done.load(); }, std::chrono::milliseconds(1));
    tWrite = std::min(tWrite, Seconds(Clock::now() - t0));
    tCp = std::min(tCp, Best({"cp", out, (dir / "copy.wav").string()}, 1));
    fs::remove(out);
    fs::remove(dir / "copy.wav");
    fs::remove(dir / "plain.raw");
  }
  std::printf("wav write %.0f MB: TWaveOut %.0f MB/s, cp %.0f MB/s, plain 16 KB writes %.0f MB/s\n",
              mb, mb / tWrite, mb / tCp, mb / tPlain);
  return 0;
}
