/*
 * Starts child processes with posix_spawn and wraps them in ChildProcess, then uses that to bring
 * up an Xvfb server on a display number of its own, optionally with openbox and trayer. Spawn
 * gives each child /dev/null as stdin, a chosen stdout, a stderr file and its own process group;
 * ChildProcess tracks the pid, reads its stdout line by line and stops it with SIGTERM, then
 * SIGKILL. XvfbServer tries display numbers until Xvfb reports through -displayfd that it accepts
 * clients, then starts the window manager and the tray with DisplayEnv's entry in their
 * environment and polls the X server until each is really up.
 */
#include "support/xvfb_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/process.h"

extern char** environ;

namespace qc::test {
namespace {

using Clock = std::chrono::steady_clock;

// Our own environment with extraEnv laid over it; names keep their '=', so DISPLAY=:5 replaces a
// DISPLAY= entry and leaves longer names alone.
std::vector<std::string> Environment(const std::vector<std::string>& extraEnv) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  for (const auto& kv : extraEnv) {
    std::string name = kv.substr(0, kv.find('=') + 1);
    std::erase_if(env, [&](const std::string& s) { return s.compare(0, name.size(), name) == 0; });
    env.push_back(kv);
  }
  return env;
}

pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
            int stdoutFd, int extraFd, int extraFdTarget,
            const std::string& stderrFile = "/dev/null") {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // stdin comes from /dev/null, so a child never reads the test's terminal.
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  // Without a stdout fd, the child's output is discarded.
  if (stdoutFd >= 0)
    posix_spawn_file_actions_adddup2(&fa, stdoutFd, 1);
  else
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  // stderr is appended to stderrFile, which is created with mode 0600 if absent.
  posix_spawn_file_actions_addopen(&fa, 2, stderrFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  // dup2 onto a different number clears close-on-exec on the target, which is how the ready pipe
  // reaches Xvfb.
  if (extraFd >= 0) posix_spawn_file_actions_adddup2(&fa, extraFd, extraFdTarget);
  // Its own process group, so a terminal's Ctrl+C reaches the test, which stops it properly.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  // Group 0 puts the child in a new group of which it is the leader.
  posix_spawnattr_setpgroup(&attr, 0);

  std::vector<std::string> env = Environment(extraEnv);
  std::vector<char*> cargv, cenv;
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  for (const auto& e : env) cenv.push_back(const_cast<char*>(e.c_str()));
  cenv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawnp searches PATH for argv[0] and reports failure through its return code, not errno.
  int rc = ::posix_spawnp(&pid, cargv[0], &fa, &attr, cargv.data(), cenv.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
  return pid;
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Runs probe until it says yes or timeout passes.
template <typename Probe>
bool PollUntil(Probe probe, std::chrono::milliseconds timeout) {
  auto end = Clock::now() + timeout;
  while (Clock::now() < end) {
    if (probe()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  // One last probe after the deadline, so a probe that was slow near the end still gets its
  // answer.
  return probe();
}

// openbox's stock configuration without the two screenshot bindings (Print, Alt+Print), which
// would take the hotkey tests' keys.
std::string OpenboxConfig() {
  std::ifstream in("/etc/xdg/openbox/rc.xml");
  if (!in) throw std::runtime_error("cannot read /etc/xdg/openbox/rc.xml");
  std::stringstream out;
  std::string line;
  // From a matched comment line, lines are dropped up to and including the next </keybind>.
  bool skipping = false;
  while (std::getline(in, line)) {
    if (!skipping &&
        (line.find("<!-- Take a screenshot of the current window with scrot") !=
             std::string::npos ||
         line.find("<!-- Launch scrot when Print is pressed -->") != std::string::npos)) {
      skipping = true;
    }
    if (skipping) {
      if (line.find("</keybind>") != std::string::npos) skipping = false;
      continue;
    }
    out << line << '\n';
  }
  return out.str();
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::vector<std::string>& extraEnv, bool captureStdout) {
  if (argv.empty()) throw std::invalid_argument("ChildProcess: empty argv");
  int pipeFds[2] = {-1, -1};
  // Both ends are close-on-exec; the dup2 onto fd 1 gives the child a copy without that flag, so
  // the read end does not leak into it.
  if (captureStdout && ::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  try {
    ProcessId = Spawn(argv, extraEnv, pipeFds[1], -1, -1);
  } catch (...) {
    if (captureStdout) {
      ::close(pipeFds[0]);
      ::close(pipeFds[1]);
    }
    throw;
  }
  if (captureStdout) {
    ::close(pipeFds[1]);
    OutFd = pipeFds[0];
  }
}

// Wraps a pid started elsewhere without a stdout pipe, so it is stopped and reaped like any other
// child.
std::unique_ptr<ChildProcess> ChildProcess::Adopt(pid_t pid) {
  auto child = std::unique_ptr<ChildProcess>(new ChildProcess());
  child->ProcessId = pid;
  return child;
}

ChildProcess::~ChildProcess() {
  Stop();
  if (OutFd >= 0) ::close(OutFd);
}

std::optional<std::string> ChildProcess::ReadLine(std::chrono::milliseconds timeout) {
  auto end = Clock::now() + timeout;
  for (;;) {
    // Lines already buffered are returned first, without their newline, even after the pipe has
    // closed.
    size_t nl = Pending.find('\n');
    if (nl != std::string::npos) {
      std::string line = Pending.substr(0, nl);
      Pending.erase(0, nl + 1);
      return line;
    }
    if (OutFd < 0) return std::nullopt;
    // The time left is recomputed each pass, so EINTR and partial reads do not stretch the
    // timeout.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) return std::nullopt;
    pollfd p{OutFd, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return std::nullopt;
    char buf[4096];
    ssize_t n = ::read(OutFd, buf, sizeof buf);
    // End of file or a read error closes the pipe; a final line without a newline then stays in
    // Pending.
    if (n <= 0) {
      ::close(OutFd);
      OutFd = -1;
      continue;
    }
    Pending.append(buf, static_cast<size_t>(n));
  }
}

bool ChildProcess::Running() {
  if (ProcessId <= 0) return false;
  int status = 0;
  pid_t r = ::waitpid(ProcessId, &status, WNOHANG);
  // ECHILD means the pid can no longer be waited for and counts as ended; a signal maps to 128
  // plus its number, e.g. SIGTERM gives 143.
  if (r == ProcessId || (r < 0 && errno == ECHILD)) {
    if (r == ProcessId) Exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // -1 marks the process as ended, so later Running, Stop and Kill calls return at once.
    ProcessId = -1;
    return false;
  }
  return true;
}

void ChildProcess::Reap(std::chrono::milliseconds grace) {
  auto end = Clock::now() + grace;
  while (Running()) {
    if (Clock::now() >= end) {
      ::kill(ProcessId, SIGKILL);
      while (::waitpid(ProcessId, nullptr, 0) < 0 && errno == EINTR) {
      }
      ProcessId = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void ChildProcess::Stop() {
  if (!Running()) return;
  ::kill(ProcessId, SIGTERM);
  // Up to 3 s to exit after SIGTERM before Reap kills it.
  Reap(std::chrono::milliseconds(3000));
}

void ChildProcess::Kill() {
  if (!Running()) return;
  ::kill(ProcessId, SIGKILL);
  Reap(std::chrono::milliseconds(3000));
}

XvfbServer::XvfbServer(XvfbOptions options) {
  const std::string screen = std::to_string(options.Width) + "x" + std::to_string(options.Height) +
                             "x" + std::to_string(options.Depth);
  // Spread parallel tests over the numbers; a number taken meanwhile makes Xvfb give up, and the
  // next one is tried.
  int number = 100 + static_cast<int>(::getpid() % 800);
  // Up to 40 numbers from a pid-based start; pid 12345 starts at 100 + 12345 % 800 = 445.
  for (int attempt = 0; attempt < 40 && !Server; ++attempt, ++number) {
    const std::string n = std::to_string(number);
    // Numbers with an existing socket or lock file are skipped without starting Xvfb.
    if (Exists("/tmp/.X11-unix/X" + n) || Exists("/tmp/.X" + n + "-lock")) continue;
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // Xvfb writes its display number to -displayfd once it accepts clients. The child's number
    // must differ from the pipe's own, or the pipe would stay close-on-exec.
    const int kReadyFd = ready[1] == 9 ? 10 : 9;
    // -noreset: a server that resets when its last client leaves refuses connections meanwhile.
    std::vector<std::string> argv = {
        "Xvfb",      ":" + n, "-screen",  "0",          screen,
        "-nolisten", "tcp",   "-noreset", "-displayfd", std::to_string(kReadyFd)};
    // ExtraArguments come after the fixed arguments.
    argv.insert(argv.end(), options.ExtraArguments.begin(), options.ExtraArguments.end());
    pid_t pid = -1;
    try {
      // stderr goes to xvfb.log in Work, so every attempt appends to the same log.
      pid = Spawn(argv, {}, -1, ready[1], kReadyFd, Work.File("xvfb.log"));
    } catch (...) {
      ::close(ready[0]);
      ::close(ready[1]);
      throw;
    }
    ::close(ready[1]);
    // From here on it is stopped however we leave.
    auto server = ChildProcess::Adopt(pid);
    std::string said;
    auto end = Clock::now() + std::chrono::seconds(15);
    // Reads until Xvfb's line ends with a newline, for at most 15 s.
    while (Clock::now() < end && said.find('\n') == std::string::npos) {
      pollfd p{ready[0], POLLIN, 0};
      // A poll that times out just loops back to the deadline check.
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[32];
      ssize_t got = ::read(ready[0], buf, sizeof buf);
      if (got <= 0) break;  // Xvfb ended: the number was taken
      said.append(buf, static_cast<size_t>(got));
    }
    ::close(ready[0]);
    // No full line means Xvfb ended or was too slow; it is killed and the next number is tried.
    if (said.find('\n') == std::string::npos) {
      server->Kill();
      continue;
    }
    Server = std::move(server);
    // Xvfb reports the number it took, e.g. "445\n" gives ":445".
    Name = ":" + said.substr(0, said.find('\n'));  // the number it took
  }
  if (!Server) throw std::runtime_error("cannot start Xvfb on a free display");

  if (options.WindowManager) {
    const std::string config = Work.File("rc.xml");
    // openbox reads the edited copy in Work rather than the system file.
    WriteFileBytes(config, OpenboxConfig());
    WindowManager = Start({"openbox", "--sm-disable", "--config-file", config});
    bool up = PollUntil(
        [&] {
          // openbox names itself early but loses windows mapped before its start-up is over;
          // the work area and the theme are among the last things it sets.
          ProcessResult r = RunProcess(
              {"xprop", "-root", "_NET_SUPPORTING_WM_CHECK", "_NET_WORKAREA", "_OB_THEME"},
              {DisplayEnv()});
          return r.ExitCode == 0 && r.Out.find("window id") != std::string::npos &&
                 r.Out.find("_NET_WORKAREA(CARDINAL)") != std::string::npos &&
                 r.Out.find("_OB_THEME(UTF8_STRING)") != std::string::npos;
        },
        std::chrono::seconds(15));
    if (!up) throw std::runtime_error("openbox did not start on " + Name);
  }
  if (options.Tray) {
    // trayer counts as up once xdotool finds a window whose class name is panel.
    Tray = Start({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                  "--height", "24", "--SetDockType", "true", "--SetPartialStrut", "true",
                  "--transparent", "false", "--tint", "0x888888"});
    bool up = PollUntil(
        [&] {
          ProcessResult r =
              RunProcess({"xdotool", "search", "--classname", "^panel$"}, {DisplayEnv()});
          return r.ExitCode == 0 && !r.Out.empty();
        },
        std::chrono::seconds(15));
    if (!up) throw std::runtime_error("trayer did not start on " + Name);
  }
}

XvfbServer::~XvfbServer() = default;

std::unique_ptr<ChildProcess> XvfbServer::Start(const std::vector<std::string>& argv,
                                                bool captureStdout) const {
  // Started programs get our environment plus DisplayEnv's entry, so they talk to this server.
  return std::make_unique<ChildProcess>(argv, std::vector<std::string>{DisplayEnv()},
                                        captureStdout);
}

}  // namespace qc::test
