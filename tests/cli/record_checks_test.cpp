// quillo-cli record given wrong things, ended by signals, or writing into a closed pipe: each
// mistake is an error before anything is recorded, with the reason on the line; each way of
// ending completes the file.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"
#include "support/xvfb_server.h"

extern char** environ;

namespace qc {
namespace {

using test::RunProcess;
using namespace std::chrono_literals;

const std::string kAviInitFailed = "AVIの初期化に失敗しました。";

class CliRecordTest : public ::testing::Test {
 protected:
  void SetUp() override { Display = std::make_unique<test::XvfbServer>(); }

  // quillo-cli's own lines in English, the engine's in language.
  test::ProcessResult Record(std::vector<std::string> args, const char* language = "en") const {
    args.insert(args.begin(), {test::BuiltProgram("quillo-cli"), "record"});
    return RunProcess(args, {Display->DisplayEnv(), std::string("QUILLO_LANG=") + language});
  }

  // The files of the folder, by name.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(Dir.Path()))
      names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  test::TempDir Dir;
  std::unique_ptr<test::XvfbServer> Display;
};

TEST_F(CliRecordTest, InputTheWindowWouldRefuseIsAnErrorBeforeAnythingIsWritten) {
  struct Case {
    std::vector<std::string> Args;
    std::string Says;
  };
  const std::string avi = Dir.File("out.avi");
  const Case cases[] = {
      {{"--window", "0xdeadbeef"}, "no window 0xdeadbeef"},
      {{"--set", "FPS=99999"}, "FPS takes 1 to 30"},
      {{"--set", "AviWidth=0"}, "AviWidth takes 1 to 2000"},
      {{"--set", "PixelFormat=4"}, "PixelFormat takes 3, 5, 6"},
      {{"--set", "AudioEnabled=1", "--audio-output", Dir.File("no/such/folder/s.wav")},
       "folder does not exist"},
      {{"--audio-output", Dir.File("nowhere/s.wav")}, "folder does not exist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Args.back());
    std::vector<std::string> args{"-o", avi, "--seconds", "1"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    const auto r = Record(args);
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_NE(r.Err.find(c.Says), std::string::npos) << r.Err;
    EXPECT_TRUE(Files().empty());
  }
}

// Every bad output file keeps the old message and adds the file and the system's reason on the
// same line; the user's files are not touched.
TEST_F(CliRecordTest, AviFileThatCannotBeMadeSaysWhy) {
  std::filesystem::create_directory(Dir.Path() / "folder");
  struct Case {
    std::string Output;
    std::string Reason;
  };
  std::vector<Case> cases = {
      {Dir.File("missing/out.avi"), "No such file or directory"},
      {Dir.File("folder"), "Is a directory"},
      {"/dev/full", "not a regular file"},
  };
  if (::geteuid() != 0) {
    std::filesystem::create_directory(Dir.Path() / "locked");
    std::filesystem::permissions(Dir.Path() / "locked", std::filesystem::perms::owner_read |
                                                            std::filesystem::perms::owner_exec);
    cases.push_back({Dir.File("locked/out.avi"), "Permission denied"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Output);
    const auto r = Record({"-o", c.Output, "--seconds", "1"}, "ja");
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_NE(r.Err.find(kAviInitFailed + " " + c.Output + ": " + c.Reason + "\n"),
              std::string::npos)
        << r.Err;
  }
  EXPECT_TRUE(std::filesystem::is_empty(Dir.Path() / "folder"));
}

// A recording in the background, its standard error going where the test says.
struct Background {
  pid_t Pid = -1;
  Background(const std::vector<std::string>& argv, const std::string& display, int stderrFd) {
    std::vector<std::string> env{display};
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    std::vector<char*> a, v;
    for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    for (const auto& s : env) v.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    v.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, stderrFd, 2);
    if (posix_spawn(&Pid, a[0], &actions, nullptr, a.data(), v.data()) != 0) Pid = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  // The wait status once it has ended, within a generous deadline (killed after it).
  int Wait() {
    int status = 0;
    for (int i = 0; i < 1200; ++i) {
      if (::waitpid(Pid, &status, WNOHANG) == Pid) return status;
      std::this_thread::sleep_for(100ms);
    }
    ::kill(Pid, SIGKILL);
    ::waitpid(Pid, &status, 0);
    return status;
  }
};

int DecodedFrames(const std::string& avi) {
  const auto probe =
      RunProcess({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                  "-show_entries", "stream=nb_read_frames,nb_frames", "-of", "csv=p=0", avi});
  // "frames in the index,frames decoded": both there and equal when the file was completed.
  const auto comma = probe.Out.find(',');
  if (probe.ExitCode != 0 || comma == std::string::npos) return -1;
  const int indexed = std::atoi(probe.Out.c_str());
  const int decoded = std::atoi(probe.Out.c_str() + comma + 1);
  return indexed == decoded ? decoded : -1;
}

// SIGHUP ends a recording as SIGINT does, and a reader of its messages that went away (as with
// "| head") does not end it at all: the file is completed with its index either way.
TEST_F(CliRecordTest, HangUpAndClosedPipeStillCompleteTheFile) {
  struct Case {
    const char* Name;
    bool ClosedPipe;
    int Signal;
  };
  for (const Case& c :
       {Case{"SIGHUP", false, SIGHUP}, Case{"closed pipe, then SIGINT", true, SIGINT}}) {
    SCOPED_TRACE(c.Name);
    const std::string avi = Dir.File(std::string(c.ClosedPipe ? "pipe" : "hup") + ".avi");
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const int errFd = c.ClosedPipe ? fds[1] : ::open("/dev/null", O_WRONLY);
    Background run({test::BuiltProgram("quillo-cli"), "record", "-o", avi, "--set", "FPS=10",
                    "--set", "AviWidth=64", "--set", "AviHeight=48"},
                   Display->DisplayEnv(), errFd);
    ::close(fds[0]);  // nobody reads the messages
    ::close(fds[1]);
    if (!c.ClosedPipe) ::close(errFd);
    ASSERT_GT(run.Pid, 0);
    // The file takes its name when capture starts, with its headers already written; wait for
    // three frames after them.
    std::uintmax_t headers = 0;
    bool recording = false;
    for (int i = 0; i < 600 && !recording; ++i) {
      std::error_code ec;
      const std::uintmax_t size = std::filesystem::file_size(avi, ec);
      if (!ec && headers == 0) headers = size;
      recording = !ec && size > headers + 64 * 48 * 3 * 3;
      if (!recording) std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(recording);
    ::kill(run.Pid, c.Signal);
    const int status = run.Wait();
    ASSERT_TRUE(WIFEXITED(status))
        << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_GT(DecodedFrames(avi), 0);
  }
}

TEST(CliHelp, EverySubcommandPrintsItsUsageAndSucceeds) {
  for (const char* command : {"record", "profiles", "codecs", "windows", "devices", "convert"}) {
    const auto r = RunProcess({test::BuiltProgram("quillo-cli"), command, "--help"});
    EXPECT_EQ(r.ExitCode, 0) << command << ": " << r.Err;
    EXPECT_EQ(r.Out.rfind(std::string("usage: quillo-cli ") + command, 0), 0u)
        << command << ": " << r.Out;
  }
}

}  // namespace
}  // namespace qc
