#pragma once
// Starting a helper program with an argv (never through a shell) and waiting for it.

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace qc::platform {

struct TSpawnOptions {
  // Collects what the child writes to its standard error in a pipe, read back by TakeErrorOutput.
  bool CaptureErrorOutput = false;
  // "NAME=value" entries added to (or replacing those of) our environment.
  std::vector<std::string> ExtraEnvironment;
};

// One started child process. Move-only. The child's standard input is /dev/null, it inherits no
// descriptor but 0, 1 and 2, and its signals start at their defaults with none blocked.
// A child still running when its TChildProcess is destroyed is killed and reaped, so nothing is
// ever left behind.
class TChildProcess {
 public:
  TChildProcess() = default;
  ~TChildProcess();
  TChildProcess(TChildProcess&& other) noexcept;
  TChildProcess& operator=(TChildProcess&& other) noexcept;
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

  // Starts path (a full path; no PATH search) with argv (argv[0] included). Throws
  // std::system_error when the program cannot be started.
  static TChildProcess Spawn(const std::string& path, const std::vector<std::string>& argv,
                             const TSpawnOptions& options = {});

  // True when a child was started and has not been reaped yet.
  bool Running() const { return Pid > 0 && !Reaped; }
  pid_t ProcessId() const { return Pid; }

  // Thread-safe (several threads may ask at once). True once the child has ended; does not reap
  // it, so ProcessId() stays valid.
  bool HasEnded() const;

  // Owner thread. Waits up to timeoutMs (negative: no limit) for the child to end and reaps it.
  // True when it has ended.
  bool WaitFor(int timeoutMs);
  // Owner thread. Waits without limit; returns ExitCode().
  int Wait();

  // Owner thread, after the child was reaped: its exit status, or 128 + the signal that ended it.
  int ExitCode() const { return Status; }
  // Owner thread, after the child was reaped: "exit code N" or "signal N (name)".
  std::string DescribeEnd() const { return DescribeExitCode(Status); }
  static std::string DescribeExitCode(int exitCode);

  // Thread-safe. The exit code of a child that has ended, without reaping it; -1 while it runs.
  int PeekExitCode() const;

  // Owner thread. Sends sig to the child while it has not been reaped.
  void Kill(int sig) const;

  // Owner thread. Everything the child has written to standard error so far (CaptureErrorOutput),
  // without waiting for more.
  std::string TakeErrorOutput();

  // Owner thread. Waits until waitEvent(sliceMs) returns true or the child ends, calling
  // waitEvent again after each slice. True when the event came; false when the child ended first.
  bool WaitEventOrEnd(const std::function<bool(int sliceMs)>& waitEvent, int sliceMs = 20) const;

 private:
  void Release() noexcept;

  pid_t Pid = -1;
  int PidFd = -1;
  int ErrorPipe = -1;
  bool Reaped = false;
  int Status = -1;
};

}  // namespace qc::platform
