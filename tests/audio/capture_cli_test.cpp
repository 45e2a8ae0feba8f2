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
  // Each source once: the default first, marked, then the others.
  EXPECT_EQ(r.Out, "0\t[既定] Sine source at 1000 Hz\n1\tMonitor of Null Output\n");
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
