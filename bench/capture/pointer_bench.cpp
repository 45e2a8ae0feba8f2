// Cost of drawing the mouse pointer into a 1920x1080 frame: the capture thread's frame step (the
// screen grabbed through MIT-SHM and copied into a 24-bit frame) with and without the pointer
// overlay, in interleaved runs on a private Xvfb. CPU is our thread's plus the display server's
// (the pointer's position is a round trip to it every frame); the step leaves the encoder out,
// so the pointer's share of a whole recording is smaller still.
// usage: capture_pointer_bench [runs per side, default 7] [frames per run, default 300]
// Starts its own Xvfb (1920x1080x24) unless QC_BENCH_DISPLAY names a display (then the server's
// CPU is not counted).
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "capture/pointer_overlay.h"
#include "platform/x11/display.h"
#include "platform/x11/pointer_source.h"
#include "platform/x11/screen_source.h"
#include "video/bitmap.h"

extern char** environ;

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

pid_t StartXvfb(std::string& display) {
  for (int n = 950; n < 990; ++n) {
    char name[16], lock[64];
    std::snprintf(name, sizeof name, ":%d", n);
    std::snprintf(lock, sizeof lock, "/tmp/.X%d-lock", n);
    if (::access(lock, F_OK) == 0) continue;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {"Xvfb",      name,  "-screen",  "0",    "1920x1080x24",
                          "-nolisten", "tcp", "-noreset", nullptr};
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, "Xvfb", &fa, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    for (int i = 0; i < 300; ++i) {
      xcb_connection_t* c = xcb_connect(name, nullptr);
      const bool up = !xcb_connection_has_error(c);
      xcb_disconnect(c);
      if (up) {
        display = name;
        return pid;
      }
      if (::waitpid(pid, nullptr, WNOHANG) == pid) break;  // the number was taken
      ::usleep(50000);
    }
    if (::kill(pid, 0) == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  return -1;
}

// Nanoseconds a process's threads have run, from the scheduler's own accounting; 0 for pid <= 0.
double ProcessRunNs(pid_t pid) {
  if (pid <= 0) return 0;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  double sum = 0;
  if (DIR* d = ::opendir(tasks.c_str())) {
    while (dirent* e = ::readdir(d)) {
      if (e->d_name[0] == '.') continue;
      if (FILE* f = std::fopen((tasks + "/" + e->d_name + "/schedstat").c_str(), "r")) {
        double ns = 0;
        if (std::fscanf(f, "%lf", &ns) == 1) sum += ns;
        std::fclose(f);
      }
    }
    ::closedir(d);
  }
  return sum;
}

double ThreadCpuNs() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

struct Sample {
  double CpuUs;   // our thread + the display server, per frame
  double WallUs;  // per frame
};

struct Stats {
  double Median, Min, Max;
};
Stats Summarise(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return {n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, v.front(), v.back()};
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(3, std::atoi(argv[1])) : 7;
  const int frames = argc > 2 ? std::max(30, std::atoi(argv[2])) : 300;
  std::string display;
  pid_t xvfb = -1;
  if (const char* d = std::getenv("QC_BENCH_DISPLAY")) {
    display = d;
  } else if ((xvfb = StartXvfb(display)) < 0) {
    std::fprintf(stderr, "cannot start Xvfb\n");
    return 1;
  }
  int result = 0;
  {
    qc::platform::TDisplay dpy(display);
    // Something to grab other than black: a window over the whole screen; the pointer sits in its
    // middle, where the server puts it at start.
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t w = xcb_generate_id(c);
    const uint32_t pixel = 0x336699;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, kWidth, kHeight, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL,
                      &pixel);
    xcb_map_window(c, w);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

    const qc::platform::TRect full{0, 0, kWidth, kHeight};
    qc::platform::TScreenSource source(dpy, true);
    qc::TPointerOverlay pointer(std::make_unique<qc::platform::TX11PointerSource>(dpy), full);
    qc::TBitmap frame(kWidth, kHeight, qc::pf24bit);

    // The pointer's own cost, apart from the full grab's, whose spread on a busy machine is
    // larger than the pointer's whole cost: a one-pixel grab (a round trip on the same
    // connection, which carries the pointer's question as a full grab does) with and without
    // the pointer drawn over a still picture.
    std::vector<uint8_t> stillBytes(size_t(kWidth) * kHeight * 4, 0x66);
    const qc::TPixels32 still{stillBytes.data(), kWidth * 4, kWidth, kHeight};
    const qc::platform::TRect dot{kWidth / 2, kHeight / 2, 1, 1};

    enum { kPlain, kWithPointer, kCarrier, kCarrierWithPointer, kSides };
    auto run = [&](int side) {
      const double cpu0 = ThreadCpuNs(), server0 = ProcessRunNs(xvfb);
      const auto wall0 = std::chrono::steady_clock::now();
      for (int i = 0; i < frames; ++i) {
        if (side == kCarrier || side == kCarrierWithPointer) {
          if (!source.Grab(dot)) result = 1;
          if (side == kCarrierWithPointer) pointer.Draw(frame, 0, 0, kWidth, kHeight, still);
          continue;
        }
        const std::optional<qc::platform::TPictureView> picture = source.Grab(full);
        if (!picture) {
          result = 1;
          continue;
        }
        const qc::TPixels32 pixels{picture->Bits, picture->Stride, picture->Width, picture->Height};
        qc::DrawPixels32(frame, 0, 0, kWidth, kHeight, pixels);
        if (side == kWithPointer) pointer.Draw(frame, 0, 0, kWidth, kHeight, pixels);
      }
      const double wall =
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - wall0)
              .count();
      const double cpu = (ThreadCpuNs() - cpu0 + ProcessRunNs(xvfb) - server0) / 1000;
      return Sample{cpu / frames, wall / frames};
    };

    for (int side = 0; side < kSides; ++side) run(side);  // warm caches, the segment and the server
    std::vector<double> cpu[kSides], wall[kSides];
    for (int i = 0; i < runs; ++i) {
      // Rotate which side goes first, so that a drift in the machine's load hits all alike.
      for (int k = 0; k < kSides; ++k) {
        const int side = (i + k) % kSides;
        const Sample s = run(side);
        cpu[side].push_back(s.CpuUs);
        wall[side].push_back(s.WallUs);
      }
    }
    Stats c_[kSides], w_[kSides];
    for (int side = 0; side < kSides; ++side) {
      c_[side] = Summarise(cpu[side]);
      w_[side] = Summarise(wall[side]);
    }
    const Stats &cp = c_[kPlain], &cq = c_[kWithPointer], &wp = w_[kPlain], &wq = w_[kWithPointer];
    std::printf(
        "1920x1080 frame step (grab through MIT-SHM + copy into a 24-bit frame), %d interleaved "
        "runs of %d "
        "frames each\n",
        runs, frames);
    std::printf(
        "CPU%s per frame:  without pointer median %7.1f us (%.1f-%.1f)  with pointer median %7.1f "
        "us "
        "(%.1f-%.1f)  ratio %.4f\n",
        xvfb > 0 ? " (ours + Xvfb)" : " (ours)", cp.Median, cp.Min, cp.Max, cq.Median, cq.Min,
        cq.Max, cq.Median / cp.Median);
    std::printf(
        "wall time per frame:      without pointer median %7.1f us (%.1f-%.1f)  with pointer "
        "median %7.1f us "
        "(%.1f-%.1f)  ratio %.4f\n",
        wp.Median, wp.Min, wp.Max, wq.Median, wq.Min, wq.Max, wq.Median / wp.Median);
    const Stats &ca = c_[kCarrier], &cb = c_[kCarrierWithPointer];
    const double pointerCpu = cb.Median - ca.Median;
    std::printf(
        "the pointer alone:        1-pixel grab median %7.1f us (%.1f-%.1f), with pointer %7.1f us "
        "(%.1f-%.1f)"
        "  -> pointer %.1f us CPU per frame = %.2f %% of the frame step without it\n",
        ca.Median, ca.Min, ca.Max, cb.Median, cb.Min, cb.Max, pointerCpu,
        100 * pointerCpu / cp.Median);
    xcb_disconnect(c);
  }
  if (xvfb > 0) {
    ::kill(xvfb, SIGTERM);
    ::waitpid(xvfb, nullptr, 0);
  }
  return result;
}
