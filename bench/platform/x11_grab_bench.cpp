// Cost of one 1920x1080 picture from the X server: the screen through MIT-SHM and through
// GetImage, a window through its own picture, each beside memcpy of the same 8 MB in the same run.
// Starts its own Xvfb (1920x1080x24) unless QC_BENCH_DISPLAY names a display to use.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/x11/display.h"
#include "platform/x11/screen_source.h"
#include "platform/x11/window_source.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Mean milliseconds of one call of f over enough calls for half a second or more.
double MeanMs(const std::function<void()>& f) {
  for (int i = 0; i < 10; ++i) f();
  int n = 0;
  auto start = Clock::now();
  while (Clock::now() - start < std::chrono::milliseconds(500) || n < 50) {
    f();
    ++n;
  }
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / n;
}

pid_t StartXvfbOn(int number, std::string& display) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  char name[16];
  std::snprintf(name, sizeof name, ":%d", number);
  const char* argv[] = {"Xvfb",      name,  "-screen",  "0",    "1920x1080x24",
                        "-nolisten", "tcp", "-noreset", nullptr};
  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, "Xvfb", &fa, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  // Up when it answers; gone when the number was taken.
  for (int i = 0; i < 300; ++i) {
    xcb_connection_t* c = xcb_connect(name, nullptr);
    bool up = !xcb_connection_has_error(c);
    xcb_disconnect(c);
    if (up) {
      display = name;
      return pid;
    }
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return -1;
    ::usleep(50000);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return -1;
}

// On the first free display number from 950 up.
pid_t StartXvfb(std::string& display) {
  for (int n = 950; n < 990; ++n) {
    char lock[64];
    std::snprintf(lock, sizeof lock, "/tmp/.X%d-lock", n);
    if (::access(lock, F_OK) == 0) continue;
    pid_t pid = StartXvfbOn(n, display);
    if (pid > 0) return pid;
  }
  return -1;
}

}  // namespace

int main() {
  std::string display;
  pid_t xvfb = -1;
  if (const char* d = std::getenv("QC_BENCH_DISPLAY")) {
    display = d;
  } else {
    xvfb = StartXvfb(display);
    if (xvfb < 0) {
      std::fprintf(stderr, "cannot start Xvfb\n");
      return 1;
    }
  }
  int result = 0;
  {
    qc::platform::TDisplay dpy(display);
    // A window of the screen's size to read from.
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_window_t w = xcb_generate_id(c);
    uint32_t pixel = 0x336699;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 1920, 1080, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL,
                      &pixel);
    xcb_map_window(c, w);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

    const qc::platform::TRect full{0, 0, 1920, 1080};
    std::vector<uint8_t> from(1920 * 1080 * 4, 1), to(1920 * 1080 * 4);
    double copy = MeanMs([&] { std::memcpy(to.data(), from.data(), to.size()); });
    std::printf("memcpy of 8 MB (peer)            %7.3f ms\n", copy);

    qc::platform::TScreenSource shm(dpy, true), plain(dpy, false);
    qc::platform::TWindowSource window(dpy, w, qc::platform::TWindowPart::wpClient, true);
    struct {
      const char* Name;
      qc::platform::TCaptureSource* Source;
    } runs[] = {
        {"screen, MIT-SHM", &shm}, {"screen, GetImage", &plain}, {"window, MIT-SHM", &window}};
    for (auto& r : runs) {
      bool ok = true;
      double ms = MeanMs([&] { ok = ok && r.Source->Grab(full).has_value(); });
      if (!ok) result = 1;
      std::printf("%-32s %7.3f ms  %5.2fx memcpy%s\n", r.Name, ms, ms / copy,
                  ok ? "" : "  (failed)");
    }
    xcb_disconnect(c);
  }
  if (xvfb > 0) {
    ::kill(xvfb, SIGTERM);
    ::waitpid(xvfb, nullptr, 0);
  }
  return result;
}
