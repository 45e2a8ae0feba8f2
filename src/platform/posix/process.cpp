/*
 * Starts helper programs with posix_spawn and tracks when each one ends. Spawn sets up the child's
 * descriptors, signals and environment and returns a TChildProcess holding its pid, a pidfd where
 * the kernel gives one, and the read end of the stderr pipe. HasEnded and PeekExitCode look
 * without reaping, while WaitFor, Wait and the destructor reap. Release kills a child that is
 * still running before it reaps it, so the child is not left behind.
 */
#include "platform/posix/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <system_error>

extern char** environ;

namespace qc::platform {
namespace {

// Gives -1 when the system lacks pidfd_open or the call fails, and callers then fall back to
// waitid and timed sleeps.
int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
  long fd = ::syscall(SYS_pidfd_open, pid, 0);
  return fd >= 0 ? static_cast<int>(fd) : -1;
#else
  (void)pid;
  return -1;
#endif
}

// Uses the monotonic clock, so deadlines hold when the wall clock changes.
long long NowMs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// An exit with code 3 gives 3, a death by signal 9 gives 137, and any other status gives -1.
int DecodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// RAII for the spawn attribute objects, which must be destroyed on every path.
struct TSpawnSetup {
  posix_spawn_file_actions_t Actions;
  posix_spawnattr_t Attributes;
  TSpawnSetup() {
    posix_spawn_file_actions_init(&Actions);
    posix_spawnattr_init(&Attributes);
  }
  ~TSpawnSetup() {
    posix_spawn_file_actions_destroy(&Actions);
    posix_spawnattr_destroy(&Attributes);
  }
  TSpawnSetup(const TSpawnSetup&) = delete;
  TSpawnSetup& operator=(const TSpawnSetup&) = delete;
};

struct TFd {
  int Fd = -1;
  ~TFd() {
    if (Fd >= 0) ::close(Fd);
  }
  int Release() {
    int fd = Fd;
    Fd = -1;
    return fd;
  }
};

}  // namespace

TChildProcess::~TChildProcess() { Release(); }

// The moved-from object is left with no pid and no descriptors, so its destructor does nothing.
TChildProcess::TChildProcess(TChildProcess&& other) noexcept
    : Pid(other.Pid),
      PidFd(other.PidFd),
      ErrorPipe(other.ErrorPipe),
      Reaped(other.Reaped),
      Status(other.Status) {
  other.Pid = -1;
  other.PidFd = -1;
  other.ErrorPipe = -1;
}

TChildProcess& TChildProcess::operator=(TChildProcess&& other) noexcept {
  if (this != &other) {
    Release();
    Pid = other.Pid;
    PidFd = other.PidFd;
    ErrorPipe = other.ErrorPipe;
    Reaped = other.Reaped;
    Status = other.Status;
    other.Pid = -1;
    other.PidFd = -1;
    other.ErrorPipe = -1;
  }
  return *this;
}

void TChildProcess::Release() noexcept {
  // Sends SIGKILL and then blocks in waitpid; the child cannot ignore that signal, so the wait
  // ends.
  if (Pid > 0 && !Reaped) {
    ::kill(Pid, SIGKILL);
    int status = 0;
    while (::waitpid(Pid, &status, 0) < 0 && errno == EINTR) {
    }
    Reaped = true;
  }
  if (PidFd >= 0) ::close(PidFd);
  if (ErrorPipe >= 0) ::close(ErrorPipe);
  Pid = -1;
  PidFd = -1;
  ErrorPipe = -1;
}

TChildProcess TChildProcess::Spawn(const std::string& path, const std::vector<std::string>& argv,
                                   const TSpawnOptions& options) {
  TSpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.Actions, 0, "/dev/null", O_RDONLY, 0);
  TFd readEnd, writeEnd;
  if (options.CaptureErrorOutput) {
    int fds[2];
    // Both ends are close-on-exec. The dup2 onto 2 gives the child a copy without that flag, and
    // writeEnd is closed in the parent when Spawn returns.
    if (::pipe2(fds, O_CLOEXEC) != 0)
      throw std::system_error(errno, std::generic_category(), "cannot create a pipe for " + path);
    readEnd.Fd = fds[0];
    writeEnd.Fd = fds[1];
    posix_spawn_file_actions_adddup2(&setup.Actions, writeEnd.Fd, 2);
  }
  // The child gets no descriptor of ours beyond the standard three.
  posix_spawn_file_actions_addclosefrom_np(&setup.Actions, 3);

  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // Signals 1 to 31 go back to their defaults in the child; SIGKILL and SIGSTOP cannot be changed,
  // so they are left out.
  for (int sig = 1; sig < 32; ++sig) {
    if (sig != SIGKILL && sig != SIGSTOP) sigaddset(&defaults, sig);
  }
  posix_spawnattr_setsigmask(&setup.Attributes, &none);
  posix_spawnattr_setsigdefault(&setup.Attributes, &defaults);
  posix_spawnattr_setflags(&setup.Attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
  for (const auto& entry : options.ExtraEnvironment) {
    // The name keeps its '=', so DISPLAY=:1 replaces DISPLAY=:0 but leaves DISPLAYX alone.
    std::string name = entry.substr(0, entry.find('=') + 1);
    std::erase_if(env, [&](const std::string& s) { return s.compare(0, name.size(), name) == 0; });
    env.push_back(entry);
  }
  std::vector<char*> cargv, cenv;
  // The pointers borrow from argv and env, which outlive the posix_spawn call.
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  for (const auto& e : env) cenv.push_back(const_cast<char*>(e.c_str()));
  cenv.push_back(nullptr);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, path.c_str(), &setup.Actions, &setup.Attributes, cargv.data(),
                         cenv.data());
  if (rc != 0) throw std::system_error(rc, std::generic_category(), "cannot start " + path);

  TChildProcess child;
  child.Pid = pid;
  child.PidFd = OpenPidFd(pid);
  if (readEnd.Fd >= 0) {
    ::fcntl(readEnd.Fd, F_SETFL, ::fcntl(readEnd.Fd, F_GETFL) | O_NONBLOCK);
    child.ErrorPipe = readEnd.Release();
  }
  return child;
}

bool TChildProcess::HasEnded() const {
  if (Pid <= 0 || Reaped) return true;
  if (PidFd >= 0) {
    pollfd p{PidFd, POLLIN, 0};
    int n;
    while ((n = ::poll(&p, 1, 0)) < 0 && errno == EINTR) {
    }
    return n > 0;
  }
  siginfo_t info{};
  // WNOWAIT leaves the child reapable, and an error, such as a child already reaped elsewhere,
  // counts as ended.
  if (::waitid(P_PID, static_cast<id_t>(Pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return true;
  return info.si_pid != 0;
}

bool TChildProcess::WaitFor(int timeoutMs) {
  if (Pid <= 0 || Reaped) return true;
  const long long deadline = timeoutMs < 0 ? -1 : NowMs() + timeoutMs;
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(Pid, &status, WNOHANG);
    if (r == Pid) {
      Reaped = true;
      Status = DecodeStatus(status);
      return true;
    }
    if (r < 0 && errno != EINTR) {
      // Someone else reaped it (a SIGCHLD handler set to ignore): it has ended all the same.
      Reaped = true;
      return true;
    }
    long long left = deadline < 0 ? -1 : deadline - NowMs();
    if (deadline >= 0 && left <= 0) return false;
    // Without a pidfd the loop sleeps in slices of at most 10 ms: a 25 ms timeout sleeps about 10,
    // 10 and 5 ms and checks waitpid between them.
    if (PidFd >= 0) {
      pollfd p{PidFd, POLLIN, 0};
      ::poll(&p, 1, left < 0 ? -1 : static_cast<int>(left));
    } else {
      ::usleep(static_cast<useconds_t>((left < 0 || left > 10 ? 10 : left) * 1000));
    }
  }
}

int TChildProcess::Wait() {
  // A child that was reaped elsewhere leaves Status at -1.
  WaitFor(-1);
  return Status;
}

std::string TChildProcess::DescribeExitCode(int exitCode) {
  // A code above 128 is read as a signal, so 137 gives signal 9 with its name, while 128 itself
  // stays an exit code.
  if (exitCode > 128) {
    const char* name = ::strsignal(exitCode - 128);
    return "signal " + std::to_string(exitCode - 128) +
           (name ? std::string(" (") + name + ")" : "");
  }
  return "exit code " + std::to_string(exitCode);
}

int TChildProcess::PeekExitCode() const {
  if (Reaped) return Status;
  if (Pid <= 0) return -1;
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(Pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
      info.si_pid == 0)
    return -1;
  // Follows the same convention as DecodeStatus: a death by signal returns 128 plus the signal
  // number.
  return info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
}

void TChildProcess::Kill(int sig) const {
  if (Pid > 0 && !Reaped) ::kill(Pid, sig);
}

std::string TChildProcess::TakeErrorOutput() {
  std::string text;
  if (ErrorPipe < 0) return text;
  char buf[4096];
  for (;;) {
    // Reads until end of file, when the child has closed its standard error, or until EAGAIN, when
    // nothing more is there for now.
    ssize_t n = ::read(ErrorPipe, buf, sizeof buf);
    if (n > 0) {
      text.append(buf, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  return text;
}

bool TChildProcess::WaitEventOrEnd(const std::function<bool(int)>& waitEvent, int sliceMs) const {
  for (;;) {
    // Each slice is spent waiting inside waitEvent, and the child's end is checked only between
    // slices, so noticing it can take up to sliceMs.
    if (waitEvent(sliceMs)) return true;
    // The child may have signalled just before it ended: look once more without waiting.
    if (HasEnded()) return waitEvent(0);
  }
}

}  // namespace qc::platform
