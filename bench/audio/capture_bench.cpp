// Capture start latency on a private sound server whose tone source delivers like a sound card:
//   layer:    TPulseCapture Start() to the first byte in the ring (and the open before it);
//   pipeline: TWaveOut StartOutput() to the first byte TDXAudioIn hands out (includes the
//             200 ms refill pause that paces the sink);
//   peer:     parec started to its first byte on standard output (includes its process start).
// Each over 10 starts. With --soak SECONDS [--load THREADS], also a long capture into a WAV file
// while busy threads load the machine, reporting overruns and the file's length.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "audio/dx_audio_in.h"
#include "audio/wave_out.h"
#include "core/main_thread.h"
#include "platform/pulse/pulse_capture.h"
#include "support/pulse_server.h"
#include "support/temp_dir.h"

// Measures how quickly sound capture starts at three levels against a private sound server's tone
// source, then optionally records for a long time under CPU load. main starts the server and runs
// LayerLatency, PipelineLatency and PeerLatency in that order, each timing up to kRuns starts and
// printing min, median and max through Report. The layer test drives TPulseCapture directly; the
// pipeline test has TWaveOut pull from TDXAudioIn into a WAV file while the main thread's queued
// work is served; the peer test spawns parec with the server's environment and times its first
// byte on a pipe. Soak runs only when --soak gives a positive count.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kRuns = 10;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Sorts its own copy; the median is element size/2, so with 10 values it is the upper of the two
// middle ones. The vector must not be empty, since front() is read.
void Report(const char* what, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  std::printf("%-44s min %7.1f  median %7.1f  max %7.1f ms\n", what, ms.front(), ms[ms.size() / 2],
              ms.back());
}

// done is checked before each 1 ms wait for main-thread work, so a condition already true returns
// at once; otherwise the wait ends at the timeout without reporting which ended it.
void PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  while (!done() && Clock::now() < end) qc::WaitForSynchronize(1ms);
}

void LayerLatency() {
  std::vector<double> open, start;
  for (int i = 0; i < kRuns; ++i) {
    qc::platform::TPulseCapture capture;
    const auto t0 = Clock::now();
    if (capture.Connect() != 0 ||
        capture.CreateStream(qc::test::PulseServer::kToneSource, 16, 44100, 2, 65536 * 4) != 0) {
      std::fprintf(stderr, "cannot open the tone source\n");
      std::exit(1);
    }
    const auto t1 = Clock::now();
    capture.Start();
    while (capture.Captured() == 0) capture.WaitForData(2s);
    const auto t2 = Clock::now();
    open.push_back(Ms(t1 - t0));
    start.push_back(Ms(t2 - t1));
  }
  Report("layer: connect + stream", open);
  Report("layer: start to first byte", start);
}

void PipelineLatency() {
  qc::test::TempDir dir;
  std::vector<double> ms;
  for (int i = 0; i < kRuns; ++i) {
    // A fresh pair per start, so that no count of the previous run is seen.
    qc::TDXAudioIn in;
    in.SetInBitsPerSample(16);
    in.SetInChannels(2);
    in.SetInSampleRate(44100);
    // Index 0 is skipped; if several names match the last wins, and if none does DeviceNumber
    // keeps its default.
    for (int32_t d = 1; d < in.CaptureDeviceCount(); ++d)
      if (in.CaptureDeviceName(d) == qc::test::PulseServer::kToneDescription) in.DeviceNumber = d;
    qc::TWaveOut sink;
    sink.SetInput(&in);
    sink.SetFileName(dir.File("b.wav"));
    const auto t0 = Clock::now();
    sink.StartOutput();
    // A run that delivers nothing within 5 s is still recorded, at about 5000 ms.
    PumpUntil([&] { return in.GetDelivered() > 0; }, 5s);
    ms.push_back(Ms(Clock::now() - t0));
    sink.StopOutput(false);
  }
  Report("pipeline: StartOutput to first byte", ms);
}

void PeerLatency(const qc::test::PulseServer& server) {
  std::vector<std::string> env;
  // The child gets this process's environment with the server's entries appended; cenv points into
  // env's strings, so env must not change after cenv is built.
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  for (const auto& kv : server.Environment()) env.push_back(kv);
  std::vector<char*> cenv;
  for (auto& e : env) cenv.push_back(e.data());
  cenv.push_back(nullptr);
  std::string dev = qc::test::PulseServer::kToneSource;
  std::vector<std::string> argv = {
      "parec", "--raw", "--latency-msec=20", "--format=s16le", "--rate=44100", "--channels=2",
      "-d",    dev};
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);

  std::vector<double> ms;
  for (int i = 0; i < kRuns; ++i) {
    int out[2];
    // Both ends close on exec; the dup2 onto descriptor 1 gives the child a copy without that
    // flag, so parec's standard output stays open.
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    pid_t pid = 0;
    const auto t0 = Clock::now();
    int rc = ::posix_spawnp(&pid, "parec", &fa, nullptr, cargv.data(), cenv.data());
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    if (rc != 0) {
      ::close(out[0]);
      std::printf("peer: parec not available\n");
      return;
    }
    pollfd p{out[0], POLLIN, 0};
    char byte;
    // Only runs whose first byte arrives within 5 s are recorded, so fewer than kRuns values can
    // reach Report.
    if (::poll(&p, 1, 5000) > 0 && ::read(out[0], &byte, 1) == 1)
      ms.push_back(Ms(Clock::now() - t0));
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    ::close(out[0]);
  }
  if (!ms.empty()) Report("peer: parec start to first byte", ms);
}

void Soak(int seconds, int threads) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> load;
  for (int i = 0; i < threads; ++i)
    load.emplace_back([&] {
      // volatile keeps the busy loop from being optimised away; relaxed order suffices for a flag
      // that only ends the loop.
      volatile unsigned long long x = 0;
      while (!stop.load(std::memory_order_relaxed)) x = x * 6364136223846793005ULL + 1;
    });
  qc::test::TempDir dir;
  qc::TDXAudioIn in;
  in.SetInBitsPerSample(16);
  in.SetInChannels(2);
  in.SetInSampleRate(44100);
  for (int32_t i = 1; i < in.CaptureDeviceCount(); ++i)
    if (in.CaptureDeviceName(i) == qc::test::PulseServer::kToneDescription) in.DeviceNumber = i;
  std::atomic<int> overruns{0};
  in.OnOverrun = [&](qc::TAuComponent*) { ++overruns; };
  qc::TWaveOut sink;
  sink.SetInput(&in);
  sink.SetFileName(dir.File("soak.wav"));
  const auto t0 = Clock::now();
  sink.StartOutput();
  // A condition that is never true makes this serve the main thread for the whole soak.
  PumpUntil([] { return false; }, std::chrono::seconds(seconds));
  sink.StopOutput(false);
  const double wall = Ms(Clock::now() - t0) / 1000;
  stop = true;
  for (auto& t : load) t.join();
  // Stereo 16-bit frames are 4 bytes, so 1,764,000 delivered bytes read as 10.00 s.
  const double recorded = static_cast<double>(in.GetDelivered()) / (44100 * 4);
  std::printf("soak: %d s with %d busy threads: %d overruns, %.2f s recorded in %.2f s\n", seconds,
              threads, in.OverrunCount(), recorded, wall);
}

}  // namespace

int main(int argc, char** argv) {
  qc::InitMainThread();
  // hardware_concurrency may return 0, which starts no load threads.
  int soak = 0, threads = static_cast<int>(std::thread::hardware_concurrency());
  for (int i = 1; i < argc; ++i) {
    // A flag given as the last argument is ignored; atoi turns a non-number into 0, so "--soak x"
    // leaves the soak off.
    if (std::strcmp(argv[i], "--soak") == 0 && i + 1 < argc)
      soak = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--load") == 0 && i + 1 < argc)
      threads = std::atoi(argv[++i]);
  }
  qc::test::PulseServer server({}, true);
  std::printf("capture start latency, %d starts each, 16-bit stereo 44100 Hz:\n", kRuns);
  LayerLatency();
  PipelineLatency();
  PeerLatency(server);
  if (soak > 0) Soak(soak, threads);
  return 0;
}
