/*
 * Runs programs for the tests and finds them. RunProcess starts a program with posix_spawnp, with
 * stdin on /dev/null and stdout and stderr each in a pipe. Its environment is this process's
 * environ, where each extraEnv entry replaces the inherited entry of the same name. It reads both
 * pipes until each closes, then waits for the child and turns its status into an exit code.
 * HaveProgram searches PATH, and BuiltProgram finds a built program beside the test binary or
 * under QC_BUILD_DIR.
 */
#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace qc::test {

ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::vector<std::string>& extraEnv) {
  if (argv.empty()) throw std::invalid_argument("RunProcess: empty argv");
  // O_CLOEXEC keeps the parent's pipe ends out of the child; only the dup2 copies on fds 1 and 2
  // stay open there.
  int outPipe[2], errPipe[2];
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&fa, errPipe[1], 2);

  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  for (const auto& kv : extraEnv) {
    auto eq = kv.find('=');
    // The name keeps its '=', so "DISPLAY=:99" removes the inherited "DISPLAY=..." but leaves a
    // variable such as "DISPLAYX=...".
    std::string name = kv.substr(0, eq + 1);
    std::erase_if(env, [&](const std::string& s) { return s.compare(0, name.size(), name) == 0; });
    env.push_back(kv);
  }
  std::vector<char*> cargv, cenv;
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  for (const auto& e : env) cenv.push_back(const_cast<char*>(e.c_str()));
  cenv.push_back(nullptr);

  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, cargv[0], &fa, nullptr, cargv.data(), cenv.data());
  posix_spawn_file_actions_destroy(&fa);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  ProcessResult result;
  if (rc != 0) {
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    // 127 is the exit code a shell gives for a command it cannot run.
    result.ExitCode = 127;
    result.Err = std::string("cannot start ") + argv[0] + ": " + std::strerror(rc);
    return result;
  }
  // Both pipes are read in one poll loop, so a child that fills one pipe never blocks while the
  // other is being drained.
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  int open = 2;
  char buf[65536];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? result.Out : result.Err).append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        // A negative fd makes poll ignore this entry from now on.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A death by signal becomes 128 plus the signal number, so SIGKILL (9) gives 137.
  if (WIFEXITED(status))
    result.ExitCode = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    result.ExitCode = 128 + WTERMSIG(status);
  return result;
}

bool HaveProgram(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  // The `<=` test lets the last PATH entry be tried when it has no ':' after it.
  while (start <= p.size()) {
    size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    std::string candidate = p.substr(start, end - start) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

std::string BuiltProgram(const std::string& name) {
  // Programs are built into one folder, beside the test programs themselves.
  char self[4096];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    std::string here(self, static_cast<size_t>(n));
    here = here.substr(0, here.rfind('/') + 1) + name;
    if (::access(here.c_str(), X_OK) == 0) return here;
  }
  const char* dir = std::getenv("QC_BUILD_DIR");
  std::string base = dir ? dir : ".";
  for (const char* sub : {"/bin/", "/src/cli/", "/src/server/", "/src/app/", "/tests/support/",
                          "/tests/capture/", "/"}) {
    std::string candidate = base + sub + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  // If nothing is found, the path is still returned, so the caller's spawn fails and reports that
  // name.
  return base + "/" + name;
}

}  // namespace qc::test
