// CPU per frame of a 10-second 1920x1080 recording at 30 fps through the screen-cast portal into
// uncompressed 24-bit AVI, on a private headless Wayland desktop whose whole screen repaints
// every frame: quillo-cli record --backend portal against gst-launch-1.0 pipewiresrc (videorate
// to 30 fps, videoconvert to BGR, avimux) on a portal session of its own, interleaved, three runs
// each, in the same run. Besides each recorder's own CPU: the compositor's (sway) and the portal
// backend's (xdg-desktop-portal-wlr) during it, and the frames written.
// usage: platform_wayland_portal_bench [runs]   (as root or as a user; never fails a build)

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/portal/screen_cast_portal.h"
#include "support/process.h"
#include "support/wayland_session.h"

extern char** environ;

namespace {

using namespace qc::test;
constexpr int kSeconds = 10;
constexpr int kFps = 30;

// CPU seconds (user + system) of pids so far.
double CpuSeconds(const std::vector<pid_t>& pids) {
  const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
  double total = 0;
  for (pid_t pid : pids) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    std::getline(in, stat);
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 2));
    std::string f;
    std::vector<std::string> v;
    while (fields >> f) v.push_back(f);
    // After the name: state is field 3, utime 14, stime 15.
    if (v.size() > 12) total += (std::stod(v[11]) + std::stod(v[12])) / tick;
  }
  return total;
}

long Frames(const std::string& file) {
  const ProcessResult r =
      RunProcess({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                  "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", file});
  return r.ExitCode == 0 ? std::atol(r.Out.c_str()) : 0;
}

// The peer, run as the session's user: a portal session of its own, then GStreamer on its
// PipeWire remote for kSeconds, ended with an end-of-stream (-e, SIGINT) so the AVI is complete.
// Prints "user system" CPU seconds of gst-launch-1.0.
int GstPeer(const std::string& out) {
  qc::platform::portal::TScreenCastPortal portal;
  qc::platform::portal::TScreenCastRequest request;
  const auto stream = portal.Start(request);
  const int fd = portal.OpenPipeWireRemote();
  const std::string pipeline =
      "pipewiresrc fd=3 path=" + std::to_string(stream.NodeId) +
      " ! videorate ! video/x-raw,framerate=" + std::to_string(kFps) +
      "/1 ! videoconvert ! video/x-raw,format=BGR ! avimux ! filesink location=" + out;
  std::vector<std::string> args = {"gst-launch-1.0", "-q", "-e"};
  std::istringstream words(pipeline);
  for (std::string w; words >> w;) args.push_back(w);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fd, 3);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, "gst-launch-1.0", &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(fd);
  if (rc != 0) {
    std::fprintf(stderr, "cannot start gst-launch-1.0\n");
    return 1;
  }
  std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
  ::kill(pid, SIGINT);
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0) {
  }
  std::printf("%.3f %.3f\n", usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6,
              usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6);
  return 0;
}

struct TRun {
  double Cpu = 0;  // the recorder's own, seconds
  double Sway = 0;
  double Xdpw = 0;
  long Frames = 0;
  double PerFrame() const { return Frames ? Cpu * 1000 / Frames : 0; }
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void Print(const char* name, const TRun& r) {
  std::printf(
      "  %-9s %4ld frames, %.2f s CPU, %.2f ms CPU/frame | sway %.2f ms/frame, xdpw %.2f "
      "ms/frame\n",
      name, r.Frames, r.Cpu, r.PerFrame(), r.Frames ? r.Sway * 1000 / r.Frames : 0,
      r.Frames ? r.Xdpw * 1000 / r.Frames : 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--gst-peer") return GstPeer(argv[2]);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  if (auto why = WaylandSession::Unavailable()) {
    std::printf("skipped: %s\n", why->c_str());
    return 0;
  }
  WaylandSession session;
  // A screen that changes every frame: the compositor has a frame to send at every refresh.
  auto painter = session.Start({session.Program("wayland_painter")}, {}, true);
  painter->ReadLine(std::chrono::seconds(30));
  const std::string self = session.Program("platform_wayland_portal_bench");
  const std::string cli = session.Program("quillo-cli");
  std::printf("%d s at %d fps, 1920x1080 into uncompressed 24-bit AVI through the portal%s\n",
              kSeconds, kFps, session.Shimmed() ? " (xdpw with the shared-memory shim)" : "");

  // GStreamer builds its plugin registry on a user's first run: do that before measuring.
  session.Run({"gst-inspect-1.0", "pipewiresrc"});

  std::vector<TRun> ours, peers;
  for (int i = 0; i < runs; ++i) {
    for (int which = 0; which < 2; ++which) {
      const std::vector<pid_t> sway = session.ProcessesNamed("sway");
      const std::vector<pid_t> xdpw = session.ProcessesNamed("xdg-desktop-portal-wlr");
      const double swayBefore = CpuSeconds(sway), xdpwBefore = CpuSeconds(xdpw);
      TRun run;
      const std::string out = session.Home() + (which == 0 ? "/ours.avi" : "/peer.avi");
      ProcessResult r;
      if (which == 0) {
        const std::string timeFile = session.Home() + "/time";
        r = session.Run({"/usr/bin/time",
                         "-f",
                         "%U %S",
                         "-o",
                         timeFile,
                         cli,
                         "record",
                         "--backend",
                         "portal",
                         "-o",
                         out,
                         "--seconds",
                         std::to_string(kSeconds),
                         "--set",
                         "AviWidth=1920",
                         "--set",
                         "AviHeight=1080",
                         "--set",
                         "PixelFormat=6",
                         "--set",
                         "DestTransferAreaType=0",
                         "--set",
                         "FPS=" + std::to_string(kFps),
                         "--set",
                         "AudioEnabled=0"});
        std::ifstream in(timeFile);
        double user = 0, sys = 0;
        in >> user >> sys;
        run.Cpu = user + sys;
      } else {
        r = session.Run({self, "--gst-peer", out});
        double user = 0, sys = 0;
        std::istringstream(r.Out) >> user >> sys;
        run.Cpu = user + sys;
      }
      if (r.ExitCode != 0) std::fprintf(stderr, "%s\n", r.Err.c_str());
      run.Sway = CpuSeconds(sway) - swayBefore;
      run.Xdpw = CpuSeconds(xdpw) - xdpwBefore;
      run.Frames = Frames(out);
      std::printf("run %d\n", i + 1);
      Print(which == 0 ? "quillo" : "gstreamer", run);
      (which == 0 ? ours : peers).push_back(run);
      ::unlink(out.c_str());
    }
  }
  std::vector<double> o, p, ratio;
  for (size_t i = 0; i < ours.size(); ++i) {
    o.push_back(ours[i].PerFrame());
    p.push_back(peers[i].PerFrame());
    ratio.push_back(p.back() > 0 ? o.back() / p.back() : 0);
  }
  auto spread = [](const std::vector<double>& v) {
    return std::to_string(*std::min_element(v.begin(), v.end())).substr(0, 5) + "-" +
           std::to_string(*std::max_element(v.begin(), v.end())).substr(0, 5);
  };
  std::printf(
      "median ms CPU/frame: quillo %.2f (%s), gstreamer %.2f (%s); ratio %.2f (%s), goal <= 0.5\n",
      Median(o), spread(o).c_str(), Median(p), spread(p).c_str(), Median(ratio),
      spread(ratio).c_str());
  return 0;
}
