// quillo-cli record --codec: the codec is the one named, the key frame interval is the prepared
// recording's, one key frame a second. Read back with ffprobe's key frame flags.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/x11_helpers.h"
#include "support/temp_dir.h"

namespace qc::test {
namespace {

// The key frame flag of each video packet, in order.
std::vector<bool> KeyFrameFlags(const std::string& file) {
  ProcessResult probe = RunProcess({"ffprobe", "-v", "error", "-select_streams", "v:0",
                                    "-show_entries", "packet=flags", "-of", "csv=p=0", file});
  EXPECT_EQ(probe.ExitCode, 0) << probe.Err;
  std::vector<bool> flags;
  std::istringstream lines(probe.Out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) flags.push_back(line[0] == 'K');
  return flags;
}

TEST(RecordCodec, OneKeyFrameASecond) {
  XvfbServer x(Screen(320, 240));
  TempDir dir;
  const ProcessResult codecs = RunProcess({BuiltProgram("quillo-cli"), "codecs"});
  for (const char* codec : {"h264", "mpeg4"}) {
    SCOPED_TRACE(codec);
    if (codecs.Out.find(std::string(codec) + " ") == std::string::npos) {
      ADD_FAILURE() << "libavcodec of this system has no encoder for " << codec;
      continue;
    }
    const std::string out = dir.File(std::string(codec) + ".avi");
    ProcessResult r =
        RunProcess({BuiltProgram("quillo-cli"), "record", "-o", out, "--seconds", "4", "--codec",
                    codec, "--setting", dir.File("none.ini"), "--set", "FPS=10"},
                   {x.DisplayEnv()});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    const std::vector<bool> keys = KeyFrameFlags(out);
    // Enough frames to see the second key frame, whatever the machine's load made of 4 s.
    ASSERT_GE(keys.size(), 12u);
    for (size_t i = 0; i < keys.size(); ++i)
      EXPECT_EQ(keys[i], i % 10 == 0) << "frame " << i << " of " << keys.size();
  }
}

}  // namespace
}  // namespace qc::test
