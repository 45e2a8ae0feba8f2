#pragma once
// A private headless Wayland desktop for one test, from nothing and without a GPU: a D-Bus
// session bus, PipeWire and WirePlumber, sway (headless, pixman, one 1920x1080 output
// "HEADLESS-1"), xdg-desktop-portal-wlr casting that output without asking, and
// xdg-desktop-portal. Each is started in turn and waited for.
//
// sway refuses to run as root, and a session bus refuses other users, so when the test runs as
// root everything of the session (and every program started through Run/Start) runs as the
// system user kUser, created when missing. All state lives in one private folder, so every
// session starts clean. Every process carries a marker variable of its own; the destructor ends
// exactly the processes that carry it (D-Bus-activated ones and sway's children included).

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"
#include "support/xvfb_server.h"

namespace qc::test {

class WaylandSession {
 public:
  static constexpr const char* kUser = "quillo-wayland";
  static constexpr int kWidth = 1920;
  static constexpr int kHeight = 1080;

  // Why this machine cannot run the session (a program missing), or nothing when it can.
  static std::optional<std::string> Unavailable();

  // Starts everything; throws std::runtime_error with the logs of what did not come up, after
  // ending what had started.
  WaylandSession();
  ~WaylandSession();
  WaylandSession(const WaylandSession&) = delete;
  WaylandSession& operator=(const WaylandSession&) = delete;

  // The session's environment for a program of it ("NAME=value"): the XDG folders, the bus,
  // WAYLAND_DISPLAY, the marker; plus extraEnv. DISPLAY only when extraEnv has it.
  std::vector<std::string> Environment(const std::vector<std::string>& extraEnv = {}) const;
  // Runs a program of the session as the session's user and waits for it.
  ProcessResult Run(const std::vector<std::string>& argv,
                    const std::vector<std::string>& extraEnv = {}) const;
  // Starts a program of the session as the session's user (stopped by the returned object or,
  // at the latest, by the session's end).
  std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& argv,
                                      const std::vector<std::string>& extraEnv = {},
                                      bool captureStdout = false) const;

  // One of our built programs (see BuiltProgram), copied into the session's folder so the
  // session's user can run it wherever the build tree is (a root-only checkout, say).
  std::string Program(const std::string& name) const;

  // A folder the session's user may write (its home).
  std::string Home() const { return HomeDir; }
  // The XWayland display (":N") that sway starts on the first X11 client.
  std::string XWaylandDisplay() const;
  // The logs of every daemon, for a failure's message.
  std::string Logs() const;
  // The session's processes whose name (/proc/PID/comm, at most 15 characters) is comm.
  std::vector<pid_t> ProcessesNamed(const std::string& comm) const;
  // True when xdg-desktop-portal-wlr runs with our LD_PRELOAD library (no render node here).
  bool Shimmed() const { return UsesShim; }

 private:
  std::vector<std::string> UserArgv(const std::vector<std::string>& argv,
                                    const std::vector<std::string>& env,
                                    const std::string& log = {}) const;
  void StartDaemon(const std::string& name, const std::vector<std::string>& argv);
  void WaitFor(const std::string& what, const std::function<bool()>& ready,
               std::chrono::seconds timeout);
  bool BusNameOwned(const std::string& name) const;
  void EndMarkedProcesses();

  TempDir Work;
  std::string Root;  // the private folder, owned by the user
  std::string HomeDir;
  std::string RuntimeDir;
  std::string Marker;       // "QC_WAYLAND_SESSION=<random>"
  std::string WaylandName;  // "wayland-N"
  std::string SwaySocket;
  bool AsOtherUser = false;  // root: switch to kUser
  bool UsesShim = false;
  uid_t Uid = 0;
  gid_t Gid = 0;
  std::vector<std::string> LogFiles;
  std::vector<std::string> SanitizerEnv;  // ASAN_OPTIONS and the like, suppressions copied in
  // In start order; ended newest first.
  std::vector<std::unique_ptr<ChildProcess>> Daemons;
};

}  // namespace qc::test
