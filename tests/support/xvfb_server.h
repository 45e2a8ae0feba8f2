#pragma once
// A private X display for one test: Xvfb on a free display number, optionally with the openbox
// window manager and the trayer tray host. Everything started is stopped again by its pid, also
// when the test fails.

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace qc::test {

// A program running in the background, stopped (SIGTERM, then SIGKILL) by its destructor.
class ChildProcess {
 public:
  // Starts argv[0] (looked up in PATH) with our environment plus extraEnv ("NAME=value").
  // Standard input and error are /dev/null; standard output too unless captureStdout.
  // Throws std::runtime_error when it cannot be started.
  ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
               bool captureStdout = false);
  // Takes charge of a child of ours started elsewhere.
  static std::unique_ptr<ChildProcess> Adopt(pid_t pid);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t Pid() const { return ProcessId; }
  // One line of standard output without its line end; empty when none came within timeout or
  // the program closed it.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);
  // True while the program runs.
  bool Running();
  // Once it has ended (Running() gave false): its exit code, or 128 + the signal that ended it;
  // empty while it runs or when someone else reaped it.
  std::optional<int> ExitCode() const { return Exit; }
  // SIGTERM, up to 3 s to end, then SIGKILL. Returns once it has ended.
  void Stop();
  // SIGKILL now. Returns once it has ended.
  void Kill();

 private:
  ChildProcess() = default;
  void Reap(std::chrono::milliseconds grace);

  pid_t ProcessId = -1;
  std::optional<int> Exit;
  int OutFd = -1;
  std::string Pending;  // output read but not yet returned as a line
};

struct XvfbOptions {
  int Width = 1280;
  int Height = 800;
  int Depth = 24;
  bool WindowManager = false;               // openbox, without its Print and Alt+Print bindings
  bool Tray = false;                        // trayer at the top right
  std::vector<std::string> ExtraArguments;  // for Xvfb, e.g. {"-extension", "MIT-SHM"}
};

class XvfbServer {
 public:
  // Starts the display (and what options ask for) and waits until each answers. Throws
  // std::runtime_error, with everything started so far stopped, when it cannot.
  explicit XvfbServer(XvfbOptions options = {});
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  // ":N"
  const std::string& Display() const { return Name; }
  // "DISPLAY=:N", for a child's environment.
  std::string DisplayEnv() const { return "DISPLAY=" + Name; }

  // Starts a program on this display (see ChildProcess).
  std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& argv,
                                      bool captureStdout = false) const;

 private:
  TempDir Work;
  std::string Name;
  // Declared in start order, so they are stopped in the reverse order.
  std::unique_ptr<ChildProcess> Server;
  std::unique_ptr<ChildProcess> WindowManager;
  std::unique_ptr<ChildProcess> Tray;
};

}  // namespace qc::test
