// quillo-cli devices against a private sound server, and without one.

#include <gtest/gtest.h>

#include <string>

#include "support/process.h"
#include "support/pulse_server.h"

namespace qc {
namespace {

TEST(AudioCaptureCli, DevicesListsTheSourcesWithTheirNumbers) {
  test::PulseServer server;
  auto r = test::RunProcess({test::BuiltProgram("quillo-cli"), "devices"}, server.Environment());
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  const std::string& out = r.Out;
  EXPECT_EQ(out.rfind("0\tSine source at 1000 Hz\n", 0), 0u) << out;
  EXPECT_NE(out.find("\tMonitor of Null Output\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\n2\t"), std::string::npos) << out;
  EXPECT_EQ(out.find("\n3\t"), std::string::npos) << out;
}

TEST(AudioCaptureCli, DevicesWithoutServerSaysSoAndSucceeds) {
  auto r = test::RunProcess({test::BuiltProgram("quillo-cli"), "devices"},
                            {"PULSE_SERVER=unix:/nonexistent/qc-no-such-server/native"});
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  EXPECT_EQ(r.Out, "");
  EXPECT_NE(r.Err.find("no capture devices"), std::string::npos) << r.Err;

  EXPECT_EQ(test::RunProcess({test::BuiltProgram("quillo-cli"), "devices", "--bogus"}).ExitCode, 2);
}

}  // namespace
}  // namespace qc
