// Frames per second that each offered codec sustains through TAVICompressor::AddFrame at
// 1920x1080, and ffmpeg's default settings for the same encoder on the same frames.
//
// usage: video_avi_encode_bench [FRAMES] [CODEC...]   (default 150 frames, every codec)
// Output files go to $TMPDIR (or /tmp) and are removed afterwards.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "video/avi_compressor.h"
#include "video/codec_list.h"

namespace {

// Each frame is 1920 * 1080 * 3 = 6220800 bytes with no row padding, since 5760-byte rows are
// already a multiple of 4.
constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
constexpr uint32_t kRate = 30;
constexpr int kDistinctFrames = 60;  // 370 MB of frames: far beyond every cache
// Only EncodeOurs checks this cap; ffmpeg is then given as many frames as ours managed, so it is
// held to the same amount of work rather than to the same time.
constexpr double kTimeCap = 20.0;    // seconds per codec and side for the slow codecs

// Mixes the bits of x with alternating xor-shifts and multiplies, so the text and video noise come
// out the same for a given frame index on every run.
uint32_t Hash(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352d;
  x ^= x >> 15;
  x *= 0x846ca68b;
  x ^= x >> 16;
  return x;
}

// A desktop: wallpaper gradient, windows with title bars and lines of text, one window moving,
// and a video playing in a corner. Rows top-down into a bottom-up 24-bit frame.
std::vector<uint8_t> DesktopFrame(int index) {
  const size_t stride = kWidth * 3;
  std::vector<uint8_t> frame(stride * kHeight);
  struct Window {
    int X, Y, W, H;
  };
  // The second window moves 8 pixels right per frame: at index 59 it starts at x = 1172 and would
  // reach 1972, past the frame edge, so columns beyond kWidth are simply never drawn.
  const Window windows[] = {{80, 60, 900, 700}, {700 + 8 * index, 300, 800, 600}};
  for (uint32_t y = 0; y < kHeight; ++y) {
    // Picture row y lands in memory row kHeight - 1 - y, so y = 0 is the last row stored.
    uint8_t* row = frame.data() + (kHeight - 1 - y) * stride;
    for (uint32_t x = 0; x < kWidth; ++x) {
      // The wallpaper runs from blue 120 at the top to 219 at y = 1079 (120 + 1079 * 100 / 1080),
      // and green from 60 to 119 across.
      uint8_t b = static_cast<uint8_t>(120 + y * 100 / kHeight);  // wallpaper
      uint8_t g = static_cast<uint8_t>(60 + x * 60 / kWidth);
      uint8_t r = 30;
      // Windows are painted in array order, so where they overlap the moving window ends up on
      // top.
      for (const auto& w : windows) {
        const int dx = static_cast<int>(x) - w.X, dy = static_cast<int>(y) - w.Y;
        if (dx < 0 || dy < 0 || dx >= w.W || dy >= w.H) continue;
        if (dy < 28) {
          b = 200, g = 120, r = 40;  // title bar
        } else {
          b = g = r = 250;  // window background; text in 8x16 cells
          // Adding w.X gives each window different text; (dy / 16) * 512 keeps each row band of
          // cells distinct.
          const uint32_t cell = Hash(static_cast<uint32_t>(dx / 8 + (dy / 16) * 512 + w.X));
          // Text sits only on even 16-row bands; four in five cells get ink, and within an inked
          // cell a pixel is dark when a second hash is divisible by 3.
          if ((dy / 16) % 2 == 0 && cell % 5 != 0 && Hash(cell + (dx % 8) + (dy % 16) * 8) % 3 == 0)
            b = g = r = 20;
        }
      }
      // The 520x300 video corner is painted last, over any window, and changes with index on every
      // frame.
      if (x >= 1400 && y >= 780) {  // the playing video
        const uint32_t n = Hash(x + y * kWidth + static_cast<uint32_t>(index) * 7919);
        b = static_cast<uint8_t>((x + 3 * index) * 255 / kWidth + n % 16);
        g = static_cast<uint8_t>((y + 2 * index) % 256);
        r = static_cast<uint8_t>(128 + (n >> 8) % 32);
      }
      row[3 * x] = b, row[3 * x + 1] = g, row[3 * x + 2] = r;
    }
  }
  return frame;
}

// Processor time used so far by this process (or by its finished children), in seconds.
double CpuSeconds(int who) {
  rusage u{};
  ::getrusage(who, &u);
  // User and system time are summed, seconds and microseconds each.
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Result {
  int Frames = 0;
  double Seconds = 0;
  double Cpu = 0;  // processor seconds, all threads
  uintmax_t Bytes = 0;
  double Fps() const { return Seconds > 0 ? Frames / Seconds : 0; }
  double CpuMsPerFrame() const { return Frames > 0 ? Cpu * 1000 / Frames : 0; }
};

// The timed span covers OpenFile and CloseFile as well as AddFrame, and the 60 frames are reused
// cyclically when count exceeds them.
Result EncodeOurs(const std::string& codec, const std::vector<std::vector<uint8_t>>& frames,
                  int count, const std::string& file) {
  qc::TAVIStreamParams params;
  params.Width = kWidth;
  params.Height = kHeight;
  params.Rate = kRate;
  // With kRate 30 this gives one key frame per second of video.
  params.KeyFrameEvery = kRate;
  params.Flags = qc::kCompressKeyFrames;
  params.Name = "bench";
  params.Handler = codec;
  qc::TAVICompressor avi;
  Result r;
  const double cpu = CpuSeconds(RUSAGE_SELF);
  const auto start = std::chrono::steady_clock::now();
  // On an open failure the result stays all zero, so Fps() and the ratio print as 0.
  if (avi.OpenFile(file, params) != 0) {
    std::fprintf(stderr, "%s: %s\n", codec.c_str(), avi.LastError().c_str());
    return r;
  }
  for (int i = 0; i < count; ++i) {
    const auto& f = frames[i % frames.size()];
    if (avi.AddFrame(f.data(), f.size()) != 0) {
      std::fprintf(stderr, "%s: %s\n", codec.c_str(), avi.LastError().c_str());
      break;
    }
    ++r.Frames;
    // The cap is tested after each added frame, so at least one frame is always encoded when the
    // file opens.
    if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > kTimeCap)
      break;
  }
  avi.CloseFile();
  r.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.Cpu = CpuSeconds(RUSAGE_SELF) - cpu;
  r.Bytes = std::filesystem::file_size(file);
  std::filesystem::remove(file);
  return r;
}

// Ids without a mapping are passed to ffmpeg unchanged as the encoder name.
const char* FfmpegEncoder(const std::string& id) {
  if (id == "h264") return "libx264";
  if (id == "raw") return "rawvideo";
  return nullptr;
}

Result EncodeFfmpeg(const std::string& codec, const std::string& rawFile, int count,
                    const std::string& file) {
  const char* mapped = FfmpegEncoder(codec);
  const std::string encoder = mapped ? mapped : codec;
  // -stream_loop -1 repeats the 60-frame raw file endlessly and -frames:v stops after count
  // frames.
  const std::string command =
      "ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt bgr24 -s " + std::to_string(kWidth) + "x" +
      std::to_string(kHeight) + " -r " + std::to_string(kRate) + " -stream_loop -1 -i '" + rawFile +
      "' -frames:v " + std::to_string(count) + " -c:v " + encoder + " -f avi '" + file + "'";
  Result r;
  // RUSAGE_CHILDREN counts only children already waited for; std::system waits, so the difference
  // is the shell's and ffmpeg's time.
  const double cpu = CpuSeconds(RUSAGE_CHILDREN);
  const auto start = std::chrono::steady_clock::now();
  const int rc = std::system(command.c_str());
  r.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.Cpu = CpuSeconds(RUSAGE_CHILDREN) - cpu;
  if (rc != 0) return Result{};
  r.Frames = count;
  r.Bytes = std::filesystem::file_size(file);
  std::filesystem::remove(file);
  return r;
}

// Milliseconds of one copy of a 1920x1080 BGRX picture, the yardstick of the frame pipeline.
double MemcpyMs() {
  // BGRX is 4 bytes a pixel, so each copy moves 8294400 bytes.
  std::vector<uint8_t> a(size_t{kWidth} * kHeight * 4, 1), b(a.size());
  constexpr int kRounds = 50;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRounds; ++i) {
    // Changing the source each round and checking b[1] afterwards keep the copies from being
    // dropped as unused.
    a[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    std::memcpy(b.data(), a.data(), a.size());
  }
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return b[1] == 1 ? ms / kRounds : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 150;
  // Arguments after the frame count name the codecs to run; with none, the range is empty and
  // every codec runs.
  std::vector<std::string> only(argv + std::min(argc, 2), argv + argc);
  const char* tmp = std::getenv("TMPDIR");
  // The process id in the name keeps runs started at the same time apart.
  const std::string dir =
      std::string(tmp && *tmp ? tmp : "/tmp") + "/qc_avi_bench_" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);

  std::printf("making %d distinct %ux%u frames...\n", kDistinctFrames, kWidth, kHeight);
  std::vector<std::vector<uint8_t>> frames;
  for (int i = 0; i < kDistinctFrames; ++i) frames.push_back(DesktopFrame(i));
  // ffmpeg reads the same pictures top row first.
  const std::string rawFile = dir + "/frames.bgr";
  {
    std::ofstream out(rawFile, std::ios::binary);
    for (const auto& f : frames)
      for (uint32_t y = 0; y < kHeight; ++y)
        out.write(reinterpret_cast<const char*>(f.data() + (kHeight - 1 - y) * kWidth * 3),
                  kWidth * 3);
  }

  std::printf("\nfps: frames per second of wall time; cpu: processor ms per frame, all threads\n");
  std::printf("%-10s %9s %10s %7s %9s %10s %10s %11s\n", "codec", "ours fps", "ffmpeg fps", "ratio",
              "ours cpu", "ffmpeg cpu", "ours KB/fr", "ffmpeg KB/fr");
  double ffv1Ratio = 0, rawMs = 0;
  bool goalsMet = true;
  for (const auto& codec : qc::AvailableCodecs()) {
    if (!only.empty() && std::find(only.begin(), only.end(), codec.Id) == only.end()) continue;
    const Result ours = EncodeOurs(codec.Id, frames, count, dir + "/ours.avi");
    // If ours produced no frames, ffmpeg still runs with the requested count.
    const Result peer =
        EncodeFfmpeg(codec.Id, rawFile, ours.Frames > 0 ? ours.Frames : count, dir + "/ffmpeg.avi");
    // A ratio above 1 means our encoder sustained more frames per second than ffmpeg.
    const double ratio = peer.Fps() > 0 ? ours.Fps() / peer.Fps() : 0;
    std::printf("%-10s %9.1f %10.1f %6.2fx %9.1f %10.1f %10.0f %11.0f\n", codec.Id.c_str(),
                ours.Fps(), peer.Fps(), ratio, ours.CpuMsPerFrame(), peer.CpuMsPerFrame(),
                ours.Frames ? ours.Bytes / 1024.0 / ours.Frames : 0,
                peer.Frames ? peer.Bytes / 1024.0 / peer.Frames : 0);
    std::fflush(stdout);
    if (codec.Id == "ffv1") ffv1Ratio = ratio;
    if (codec.Id == "raw" && ours.Frames > 0) rawMs = ours.Seconds * 1000 / ours.Frames;
    // A goal codec that is filtered out or absent from AvailableCodecs does not count against the
    // goal.
    for (const char* goal : {"ffv1", "utvideo", "mjpeg", "h264"})
      if (codec.Id == goal && ours.Fps() < kRate) goalsMet = false;
  }
  // Full frames: what AddFrame costs the encode thread per frame, beside a picture copy.
  const double copy = MemcpyMs();
  if (rawMs > 0)
    std::printf(
        "\nAddFrame full frames: %.2f ms per frame = %.1fx one 1920x1080x4 memcpy"
        " (%.2f ms)\n",
        rawMs, copy > 0 ? rawMs / copy : 0, copy);
  // If ffv1 did not run, ffv1Ratio stays 0 and its goal prints as not met.
  std::printf(
      "\ngoals: ffv1, utvideo, mjpeg, h264 at >= %u fps: %s; ffv1 >= 1.5x ffmpeg: %s"
      " (%.2fx)\n",
      kRate, goalsMet ? "met" : "NOT met", ffv1Ratio >= 1.5 ? "met" : "NOT met", ffv1Ratio);
  // This also deletes the raw frame file written for ffmpeg.
  std::filesystem::remove_all(dir);
  return 0;
}
