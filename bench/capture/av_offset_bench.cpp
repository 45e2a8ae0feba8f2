// Sound against picture in quillo-cli record, on a private display and sound server: a window
// turns from black to white at the instant a tone burst is heard (a click), and the recording
// shows how far apart the two land, and how the sound's length compares with the video's.
//
// Source kinds: the monitor of a null sink fed by a player with the server's default buffering,
// the same with a player at 20 ms latency, the server's sine source (2-s bursts; lengths only)
// and the tests' tone pipe source (continuous; lengths only). Each kind is recorded three times
// with the sound in a WAV file beside the video and three times inside the AVI file, interleaved.
// Goals: |sound - video| <= one frame interval; click offset <= 40 ms.
//
// Usage: capture_av_offset_bench [runs per kind and mode, default 3] [seconds, default 5] [mp3]
// With "mp3" the sound is MP3 (beside the video and inside it) instead of PCM.

#include <X11/Xlib.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/pulse_server.h"
#include "support/temp_dir.h"
#include "support/xvfb_server.h"

using namespace qc::test;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFps = 30;
constexpr int kRate = 44100;
constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr const char* kMonitor = "Monitor of Null Output";
constexpr const char* kSine = "Sine source at 1000 Hz";

// Plays silence into the null sink with a tone burst clickAfter into the stream, and turns the
// window white when the server says the burst's first sample is played.
class TClick {
 public:
  TClick(const std::string& display, const std::string& server, bool lowLatency,
         std::chrono::milliseconds clickAfter)
      : Player([=, this] { Play(server, lowLatency, clickAfter); }),
        Flipper([=, this] { Flip(display); }) {}
  ~TClick() {
    Stop = true;
    Player.join();
    Flipper.join();
  }
  bool Flipped() const { return Done.load(); }

 private:
  void Play(const std::string& server, bool lowLatency, std::chrono::milliseconds clickAfter) {
    const pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 1};
    pa_buffer_attr attr;
    std::memset(&attr, 0xff, sizeof attr);
    attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(20000, &spec));
    int error = 0;
    pa_simple* s = pa_simple_new(server.c_str(), "click", PA_STREAM_PLAYBACK, "qcnull", "click",
                                 &spec, nullptr, lowLatency ? &attr : nullptr, &error);
    if (!s) {
      std::fprintf(stderr, "player: %s\n", pa_strerror(error));
      Target = 0;
      return;
    }
    const int64_t burstAt = clickAfter.count() * kRate / 1000;
    const int64_t burstLength = kRate / 5;
    int64_t written = 0;
    std::vector<int16_t> block(kRate / 100);
    while (!Stop) {
      for (size_t i = 0; i < block.size(); ++i) {
        const int64_t n = written + static_cast<int64_t>(i);
        block[i] = n >= burstAt && n < burstAt + burstLength
                       ? static_cast<int16_t>(
                             16000 * std::sin(2 * M_PI * 1000.0 * static_cast<double>(n) / kRate))
                       : 0;
      }
      if (pa_simple_write(s, block.data(), block.size() * 2, &error) < 0) break;
      written += static_cast<int64_t>(block.size());
      if (written > burstAt && !Done) {
        // The last sample written is played latency from now; the burst's first one that much
        // earlier.
        const pa_usec_t latency = pa_simple_get_latency(s, &error);
        const int64_t now = Clock::now().time_since_epoch().count();
        Target = now + static_cast<int64_t>(latency) * 1000 -
                 (written - burstAt) * 1'000'000'000LL / kRate;
      }
    }
    pa_simple_free(s);
  }

  void Flip(const std::string& displayName) {
    Display* d = XOpenDisplay(displayName.c_str());
    if (!d) return;
    XSetWindowAttributes a{};
    a.override_redirect = True;
    a.background_pixel = BlackPixel(d, 0);
    Window w = XCreateWindow(d, RootWindow(d, 0), 0, 0, kWidth, kHeight, 0, CopyFromParent,
                             InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
    XMapRaised(d, w);
    XSync(d, False);
    while (!Stop && !Done) {
      const int64_t target = Target.load();
      if (target > 0 && Clock::now().time_since_epoch().count() >= target) {
        XSetWindowBackground(d, w, WhitePixel(d, 0));
        XClearWindow(d, w);
        XSync(d, False);
        Done = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    while (!Stop) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    XDestroyWindow(d, w);
    XCloseDisplay(d);
  }

  std::atomic<bool> Stop{false};
  std::atomic<bool> Done{false};
  std::atomic<int64_t> Target{-1};
  std::thread Player;
  std::thread Flipper;
};

std::vector<int16_t> DecodeSound(const std::string& file) {
  auto r =
      RunProcess({"ffmpeg", "-nostdin", "-v", "error", "-i", file, "-map", "0:a:0", "-f", "s16le",
                  "-acodec", "pcm_s16le", "-ac", "1", "-ar", std::to_string(kRate), "-"});
  std::vector<int16_t> out(r.Out.size() / 2);
  std::memcpy(out.data(), r.Out.data(), out.size() * 2);
  return out;
}

// Mean brightness of each video frame.
std::vector<double> FrameBrightness(const std::string& avi) {
  auto r = RunProcess({"ffmpeg", "-nostdin", "-v", "error", "-i", avi, "-map", "0:v:0", "-f",
                       "rawvideo", "-pix_fmt", "gray", "-vf", "scale=32:24", "-"});
  std::vector<double> out;
  const size_t frame = 32 * 24;
  for (size_t at = 0; at + frame <= r.Out.size(); at += frame) {
    double sum = 0;
    for (size_t i = 0; i < frame; ++i) sum += static_cast<unsigned char>(r.Out[at + i]);
    out.push_back(sum / frame);
  }
  return out;
}

struct TResult {
  double VideoSeconds = -1;
  double SoundSeconds = -1;
  double ClickOffsetMs = NAN;  // sound onset - picture onset
};

struct TKind {
  const char* Name;
  const char* Device;
  bool Click;
  bool LowLatency;
};

void Report(const char* what, std::vector<double> v, const char* unit) {
  if (v.empty()) return;
  std::sort(v.begin(), v.end());
  std::printf("    %-22s median %8.1f %s   spread %8.1f .. %8.1f\n", what, v[v.size() / 2], unit,
              v.front(), v.back());
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const int seconds = argc > 2 ? std::max(2, std::atoi(argv[2])) : 5;
  const bool mp3 = argc > 3 && std::string(argv[3]) == "mp3";
  XvfbOptions options;
  options.Width = kWidth;
  options.Height = kHeight;
  XvfbServer display(options);
  PulseServer sound({}, true);
  TempDir dir;
  std::vector<std::string> env = sound.Environment();
  env.push_back(display.DisplayEnv());
  const std::string displayName = display.DisplayEnv().substr(display.DisplayEnv().find('=') + 1);

  const std::vector<TKind> kinds = {
      {"monitor, player with default buffering", kMonitor, true, false},
      {"monitor, player at 20 ms", kMonitor, true, true},
      {"sine source (2-s bursts)", kSine, false, false},
      {"tone pipe source", PulseServer::kToneDescription, false, false}};
  std::map<std::string, std::vector<TResult>> results;
  for (int run = 0; run < runs; ++run) {
    for (const TKind& kind : kinds) {
      for (const bool inAvi : {false, true}) {
        const std::string key = std::string(kind.Name) + (mp3 ? ", MP3" : ", PCM") +
                                (inAvi ? " in the AVI" : " beside the video");
        const std::string avi = dir.File("b.avi"), wav = dir.File(mp3 ? "b.mp3" : "b.wav");
        std::remove(avi.c_str());
        std::remove(wav.c_str());
        std::unique_ptr<TClick> click;
        if (kind.Click)
          click = std::make_unique<TClick>(displayName, sound.ServerAddress(), kind.LowLatency,
                                           std::chrono::milliseconds(seconds * 1000 / 2));
        auto r =
            RunProcess({BuiltProgram("quillo-cli"), "record", "-o", avi, "--seconds",
                        std::to_string(seconds), "--setting", dir.File("none.ini"), "--set",
                        "AudioEnabled=1", "--set", std::string("AudioInDeviceName=") + kind.Device,
                        "--set", "FPS=" + std::to_string(kFps), "--set",
                        std::string("AudioInAvi=") + (inAvi ? "1" : "0"), "--set",
                        std::string("AudioOutFormat=") + (mp3 ? "1" : "0")},
                       env);
        const bool flipped = click && click->Flipped();
        click.reset();
        if (r.ExitCode != 0) {
          std::fprintf(stderr, "%s: recording failed:\n%s\n", key.c_str(), r.Err.c_str());
          continue;
        }
        TResult one;
        const auto frames = FrameBrightness(avi);
        const auto samples = DecodeSound(inAvi ? avi : wav);
        one.VideoSeconds = static_cast<double>(frames.size()) / kFps;
        one.SoundSeconds = static_cast<double>(samples.size()) / kRate;
        if (flipped) {
          const auto white =
              std::find_if(frames.begin(), frames.end(), [](double b) { return b > 128; });
          const auto onset = std::find_if(samples.begin(), samples.end(),
                                          [](int16_t x) { return std::abs(x) > 3000; });
          if (white != frames.end() && onset != samples.end())
            one.ClickOffsetMs = (static_cast<double>(onset - samples.begin()) / kRate -
                                 static_cast<double>(white - frames.begin()) / kFps) *
                                1000;
        }
        std::printf("%-60s video %.3f s  sound %.3f s  click %+.1f ms\n", key.c_str(),
                    one.VideoSeconds, one.SoundSeconds, one.ClickOffsetMs);
        std::fflush(stdout);
        results[key].push_back(one);
      }
    }
  }
  std::printf("\nGoals: |sound - video| <= %.1f ms (one frame), click offset <= 40 ms\n",
              1000.0 / kFps);
  for (const auto& [key, list] : results) {
    std::printf("  %s (%zu runs)\n", key.c_str(), list.size());
    std::vector<double> diff, click;
    for (const auto& x : list) {
      diff.push_back((x.SoundSeconds - x.VideoSeconds) * 1000);
      if (!std::isnan(x.ClickOffsetMs)) click.push_back(x.ClickOffsetMs);
    }
    Report("sound - video length", diff, "ms");
    Report("click offset", click, "ms");
  }
  return 0;
}
