// Frames of a 1920x1080 24-bit recording (their BMP images, 6220854 bytes) stored into and
// fetched back from a running stowhold, the writer and the reader on two threads as the capture
// and encode threads use them. Printed beside single-thread memcpy of the same size over a working
// set larger than the caches, measured in the same run: a frame crosses four copies (into the
// write view, into the server's slot, into the read view, out of it), so memcpy / 4 is the bound.
//   channel_bench [seconds per measurement, default 3]

#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "channel/channel_objects.h"
#include "channel/shared_memory_stream.h"

namespace {

constexpr int32_t kFrameBytes = 6220854;  // 54-byte BMP header + 1920 * 1080 * 3
// 24 frames each way, about 300 MB in all: far beyond any cache here.
constexpr int kFrames = 24;
constexpr int32_t kCapacity = 16;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

std::vector<std::vector<char>> MakeFrames(char fill) {
  std::vector<std::vector<char>> frames(kFrames, std::vector<char>(kFrameBytes));
  for (int i = 0; i < kFrames; ++i) std::memset(frames[i].data(), fill + i, kFrameBytes);
  return frames;
}

double MemcpyMBps(double seconds) {
  auto src = MakeFrames('a');
  auto dst = MakeFrames('z');
  long long copies = 0;
  auto start = Clock::now();
  while (Seconds(start) < seconds) {
    for (int i = 0; i < kFrames; ++i)
      std::memcpy(dst[i].data(), src[(i + 7) % kFrames].data(), kFrameBytes);
    copies += kFrames;
  }
  double t = Seconds(start);
  volatile char sink = dst[3][12345];
  (void)sink;
  return copies * static_cast<double>(kFrameBytes) / t / 1e6;
}

double ChannelMBps(double seconds, long long* framesOut) {
  qc::TSharedMemoryStream stream(qc::channel::NewChannelName(), kFrameBytes, kCapacity,
                                 qc::kServerFileName, QC_STOWHOLD_DIR);
  auto src = MakeFrames('A');
  auto dst = MakeFrames('Z');
  std::atomic<bool> stop{false};
  std::atomic<long long> stored{0};
  long long fetched = 0;
  bool orderOk = true;

  auto start = Clock::now();
  std::thread writer([&] {
    long long i = 0;
    while (!stop.load(std::memory_order_relaxed)) {
      stream.SeekWrite(0);
      stream.Write(src[i % kFrames].data(), kFrameBytes);
      while (!stream.StoreBlock()) {
        if (stop.load(std::memory_order_relaxed)) return;
        std::this_thread::yield();
      }
      stored.store(++i);
    }
  });
  while (Seconds(start) < seconds) {
    if (!stream.FetchBlock()) {
      std::this_thread::yield();
      continue;
    }
    stream.SeekRead(0);
    std::vector<char>& out = dst[fetched % kFrames];
    stream.Read(out.data(), kFrameBytes);
    if (out[kFrameBytes - 1] != static_cast<char>('A' + fetched % kFrames)) orderOk = false;
    ++fetched;
  }
  double t = Seconds(start);
  stop = true;
  writer.join();
  if (!orderOk) std::printf("ERROR: frames came back out of order\n");
  *framesOut = fetched;
  return fetched * static_cast<double>(kFrameBytes) / t / 1e6;
}

// CPU time (user, system) of a process in milliseconds, from /proc.
std::pair<double, double> CpuMs(int pid) {
  std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (!f) return {0, 0};
  char buf[1024] = {};
  const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = 0;
  const char* p = std::strrchr(buf, ')');
  unsigned long utime = 0, stime = 0;
  // Fields after the name: state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt
  // utime stime
  if (p) std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime);
  const double tick = 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  return {utime * tick, stime * tick};
}

// A recording's use of the server: frames stored at the capture's pace into a store of the
// given capacity and fetched as they come, so the ring is walked through once; prints the
// server's CPU time per frame (the pages of a fresh slot are its cost as much as the copy).
int Paced(int32_t capacity, int frames, double fps) {
  qc::TSharedMemoryStream stream(qc::channel::NewChannelName(), kFrameBytes, capacity,
                                 qc::kServerFileName, QC_STOWHOLD_DIR);
  const int server = stream.ServerProcessId();
  const auto atStart = CpuMs(server);
  auto src = MakeFrames('A');
  std::vector<char> out(kFrameBytes);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    const auto start = Clock::now();
    for (int i = 0; i < frames; ++i) {
      if (fps > 0)
        std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                                                  std::chrono::duration<double>(i / fps)));
      stream.SeekWrite(0);
      stream.Write(src[i % kFrames].data(), kFrameBytes);
      while (!stream.StoreBlock()) std::this_thread::yield();
    }
    done = true;
  });
  int fetched = 0;
  while (fetched < frames) {
    if (!stream.FetchBlock()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      continue;
    }
    stream.SeekRead(0);
    stream.Read(out.data(), kFrameBytes);
    ++fetched;
  }
  writer.join();
  const auto atEnd = CpuMs(server);
  std::printf(
      "server CPU per frame: user %.2f ms, system %.2f ms (%d frames, capacity %d, start-up user "
      "%.0f ms, system %.0f ms)\n",
      (atEnd.first - atStart.first) / frames, (atEnd.second - atStart.second) / frames, frames,
      capacity, atStart.first, atStart.second);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--paced") == 0) {
    // channel_bench --paced CAPACITY FRAMES [FPS, 0 for as fast as it goes]
    if (argc < 4) return 2;
    return Paced(std::atoi(argv[2]), std::atoi(argv[3]), argc > 4 ? std::atof(argv[4]) : 30);
  }
  const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
  try {
    // memcpy is measured before and after the channel and averaged, so that a change in the
    // machine's load during the run weighs on both sides alike.
    const double memcpyBefore = MemcpyMBps(seconds / 2);
    long long frames = 0;
    const double channelRate = ChannelMBps(seconds, &frames);
    const double memcpyRate = (memcpyBefore + MemcpyMBps(seconds / 2)) / 2;
    const double bound = memcpyRate / 4;
    std::printf("frame size                 %d bytes\n", kFrameBytes);
    std::printf("memcpy, one thread         %9.0f MB/s  (%6.0f frames/s)\n", memcpyRate,
                memcpyRate * 1e6 / kFrameBytes);
    std::printf("bound memcpy / 4           %9.0f MB/s  (%6.0f frames/s)\n", bound,
                bound * 1e6 / kFrameBytes);
    std::printf("through stowhold           %9.0f MB/s  (%6.0f frames/s, %lld frames)\n",
                channelRate, channelRate * 1e6 / kFrameBytes, frames);
    std::printf("ratio to bound             %9.2f      (goal >= 0.80: %s)\n", channelRate / bound,
                channelRate / bound >= 0.8 ? "met" : "NOT met");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "channel_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
