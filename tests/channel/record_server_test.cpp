// quillo-cli record with the memory server on a private X display, while the server is killed
// or stopped for a while: the recording ends or goes on as it says, and its file holds exactly
// the frames it reports as written.

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/posix/process.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/xvfb_server.h"

namespace qc {
namespace {

using std::chrono::milliseconds;

// The stowhold started by parent; 0 while there is none.
pid_t ServerOf(pid_t parent) {
  pid_t found = 0;
  if (DIR* dir = ::opendir("/proc")) {
    while (dirent* e = ::readdir(dir)) {
      const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
      if (pid <= 0) continue;
      std::ifstream status("/proc/" + std::to_string(pid) + "/status");
      std::string line, name;
      pid_t ppid = 0;
      while (std::getline(status, line)) {
        if (line.rfind("Name:", 0) == 0) std::istringstream(line.substr(5)) >> name;
        if (line.rfind("PPid:", 0) == 0) ppid = static_cast<pid_t>(std::atoi(line.c_str() + 5));
      }
      if (ppid == parent && name == "stowhold") found = pid;
    }
    ::closedir(dir);
  }
  return found;
}

long long FileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

class RecordServerTest : public ::testing::Test {
 protected:
  void SetUp() override { Display = std::make_unique<test::XvfbServer>(); }

  // Starts a recording of the screen through the memory server and returns once frames reach
  // the file; the server's pid in *server.
  platform::TChildProcess StartRecording(double seconds, pid_t* server) {
    const std::string cli = test::BuiltProgram("quillo-cli");
    platform::TSpawnOptions options;
    options.CaptureErrorOutput = true;
    options.ExtraEnvironment.push_back(Display->DisplayEnv());
    auto p = platform::TChildProcess::Spawn(
        cli,
        {cli, "record", "-o", Out(), "--seconds", std::to_string(seconds), "--codec", "raw",
         "--setting", Dir.File("none.ini"), "--set", "StowholdEnabled=1", "--set",
         "StowholdSize=5"},
        options);
    *server = 0;
    // Generous: a loaded machine may take a while to prepare.
    for (int i = 0; i < 3000 && p.Running() && !p.HasEnded(); ++i) {
      if (*server == 0) *server = ServerOf(p.ProcessId());
      if (*server != 0 && FileSize(Out()) > 2 * kFrameBytes) break;
      std::this_thread::sleep_for(milliseconds(10));
    }
    return p;
  }

  // The frames ffprobe reads from the file, and the count quillo-cli reported (in Japanese, as
  // the tests run it: "N フレームを FILE に書き込みました").
  void ExpectReportedFramesInFile(const std::string& errors) {
    const auto at = errors.find(" フレームを ");
    ASSERT_NE(at, std::string::npos) << errors;
    const auto start = errors.rfind(' ', at - 1) + 1;
    const std::string reported = errors.substr(start, at - start);
    auto probe = test::RunProcess({"ffprobe", "-v", "error", "-count_frames", "-select_streams",
                                   "v:0", "-show_entries", "stream=nb_frames,nb_read_frames", "-of",
                                   "csv=p=0", Out()});
    EXPECT_EQ(probe.Err, "");
    EXPECT_EQ(probe.Out, reported + "," + reported + "\n") << errors;
    EXPECT_GT(std::atoi(reported.c_str()), 0);
  }

  std::string Out() const { return Dir.File("out.avi"); }

  static constexpr long long kFrameBytes = 512 * 384 * 3;
  test::TempDir Dir;
  std::unique_ptr<test::XvfbServer> Display;
};

TEST_F(RecordServerTest, KilledServerEndsWithItsOwnReasonAndAFailureCode) {
  pid_t server = 0;
  platform::TChildProcess cli = StartRecording(30, &server);
  ASSERT_NE(server, 0) << cli.TakeErrorOutput();
  ::kill(server, SIGKILL);
  ASSERT_TRUE(cli.WaitFor(20000)) << "the recording did not stop";
  const std::string errors = cli.TakeErrorOutput();
  EXPECT_NE(cli.ExitCode(), 0) << errors;
  EXPECT_NE(errors.find("メモリサーバーが終了したため、キャプチャを停止しました。"),
            std::string::npos)
      << errors;
  EXPECT_EQ(errors.find("フレームの保存領域がいっぱいです"), std::string::npos) << errors;
  ExpectReportedFramesInFile(errors);
}

TEST_F(RecordServerTest, StoppedServerLosesNothingItReportsWritten) {
  pid_t server = 0;
  platform::TChildProcess cli = StartRecording(4, &server);
  ASSERT_NE(server, 0) << cli.TakeErrorOutput();
  ::kill(server, SIGSTOP);
  std::this_thread::sleep_for(milliseconds(1500));
  ::kill(server, SIGCONT);
  ASSERT_TRUE(cli.WaitFor(30000)) << "the recording did not stop";
  const std::string errors = cli.TakeErrorOutput();
  EXPECT_EQ(cli.ExitCode(), 0) << errors;
  ExpectReportedFramesInFile(errors);
}

}  // namespace
}  // namespace qc
