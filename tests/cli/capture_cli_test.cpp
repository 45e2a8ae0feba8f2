// quillo-cli devices against a private sound server, and without one.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/pulse_server.h"
#include "support/temp_dir.h"

namespace qc {
namespace {

TEST(AudioCaptureCli, DevicesListsTheSourcesWithTheirNumbers) {
  test::PulseServer server;
  auto r = test::RunProcess({test::BuiltProgram("quillo-cli"), "devices"}, server.Environment());
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  // Each source once: the default first, marked, then the others.
  EXPECT_EQ(r.Out, "0\t[既定] Sine source at 1000 Hz\n1\tMonitor of Null Output\n");
}

TEST(AudioCaptureCli, DevicesWithoutServerSaysSoAndSucceeds) {
  auto r = test::RunProcess(
      {test::BuiltProgram("quillo-cli"), "devices"},
      {"PULSE_SERVER=unix:/nonexistent/qc-no-such-server/native", "QUILLO_LANG=en"});
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Out, "");
  EXPECT_NE(r.Err.find("no capture devices"), std::string::npos) << r.Err;

  EXPECT_EQ(test::RunProcess({test::BuiltProgram("quillo-cli"), "devices", "--bogus"}).ExitCode, 2);
}

// A profile whose device is gone is an error before anything is prepared (no X connection,
// no files), not a recording with an empty sound file.
TEST(AudioCaptureCli, RecordWithADeviceThatIsGoneFailsBeforeCapture) {
  test::PulseServer server;
  test::TempDir dir;
  std::vector<std::string> env = server.Environment();
  env.push_back("DISPLAY=:97");
  auto r = test::RunProcess({test::BuiltProgram("quillo-cli"), "record", "-o", dir.File("clip.avi"),
                             "--seconds", "1", "--setting", dir.File("none.ini"), "--set",
                             "AudioEnabled=1", "--set", "AudioInDeviceName=Gone away"},
                            env);
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_NE(r.Err.find("「Gone away」"), std::string::npos) << r.Err;
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

}  // namespace
}  // namespace qc
