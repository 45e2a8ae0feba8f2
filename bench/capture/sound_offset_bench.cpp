// How much later the sound starts than the picture. The sound is stopped right before the
// picture, so both end together and the difference of their lengths is the offset at the start.
// Ten recordings of 3 s with quillo-cli record on a private display and sound server.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/pulse_server.h"
#include "support/temp_dir.h"
#include "support/xvfb_server.h"

using namespace qc::test;

namespace {

double Duration(const std::string& file, const char* stream) {
  auto r = RunProcess({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
                       "stream=duration", "-of", "csv=p=0", file});
  return r.ExitCode == 0 ? std::atof(r.Out.c_str()) : -1;
}

}  // namespace

int main() {
  XvfbServer display;
  PulseServer sound({}, true);
  TempDir dir;
  std::vector<std::string> env = sound.Environment();
  env.push_back(display.DisplayEnv());
  std::vector<double> offsets;
  for (int i = 0; i < 10; ++i) {
    auto r = RunProcess({BuiltProgram("quillo-cli"), "record", "-o", dir.File("b.avi"), "--seconds",
                         "3", "--setting", dir.File("none.ini"), "--set", "AudioEnabled=1", "--set",
                         std::string("AudioInDeviceName=") + PulseServer::kToneDescription},
                        env);
    if (r.ExitCode != 0) {
      std::fprintf(stderr, "recording failed: %s\n", r.Err.c_str());
      return 1;
    }
    const double video = Duration(dir.File("b.avi"), "v:0"),
                 audio = Duration(dir.File("b.wav"), "a:0");
    offsets.push_back((video - audio) * 1000);
    std::printf(
        "recording %2d: picture %.3f s, sound %.3f s, sound starts %+.0f ms after the picture\n",
        i + 1, video, audio, offsets.back());
  }
  std::sort(offsets.begin(), offsets.end());
  std::printf("offset: min %.0f ms, median %.0f ms, max %.0f ms (goal: under 100 ms)\n",
              offsets.front(), offsets[offsets.size() / 2], offsets.back());
  return 0;
}
