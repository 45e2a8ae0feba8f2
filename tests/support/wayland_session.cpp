/*
 * Builds and tears down the headless session that the header describes. The constructor lays out a
 * private folder tree inside a TempDir, writes the configs for sway and the portal backend, then
 * starts each daemon with StartDaemon and blocks in WaitFor until a probe run inside the session
 * succeeds. The order matters: each daemon finds the earlier ones through the bus address, runtime
 * folder and Wayland socket that Environment hands out. Every command goes through UserArgv, which
 * wraps it in env -i with that environment, under setpriv when the test runs as root. Teardown
 * signals the tracked daemons, then every process whose /proc environ carries the random marker,
 * until none is left alive.
 */
#include "support/wayland_session.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace qc::test {
namespace {

using Clock = std::chrono::steady_clock;

// Name of the variable put into every session process's environment; its random value tells this
// session's processes apart from any other session's.
constexpr const char* kMarkerName = "QC_WAYLAND_SESSION";
// The output name shared by sway.conf, the portal's config and the output probe; all three must
// agree.
constexpr const char* kOutput = "HEADLESS-1";

// lstat, so a socket or a dangling symlink also counts as present.
bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// mkdir fails on an existing path, so each folder is made once per session; chown happens only
// when the session runs as kUser.
void MakeFolder(const std::string& path, uid_t uid, gid_t gid, bool chownIt) {
  if (::mkdir(path.c_str(), 0700) != 0) throw std::runtime_error("cannot create " + path);
  if (chownIt && ::chown(path.c_str(), uid, gid) != 0)
    throw std::runtime_error("cannot give " + path + " away");
}

void WriteUserFile(const std::string& path, const std::string& text, uid_t uid, gid_t gid,
                   bool chownIt) {
  WriteFileBytes(path, text);
  if (chownIt && ::chown(path.c_str(), uid, gid) != 0)
    throw std::runtime_error("cannot give " + path + " away");
}

// The session user, created once when missing (parallel tests may race to create it).
passwd* SessionUser() {
  passwd* pw = ::getpwnam(WaylandSession::kUser);
  if (pw) return pw;
  // The exit code is not checked here; the second lookup decides, so losing a race with a parallel
  // test still finds the user.
  RunProcess({"useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin",
              WaylandSession::kUser});
  pw = ::getpwnam(WaylandSession::kUser);
  if (!pw)
    throw std::runtime_error(std::string("cannot create the system user ") + WaylandSession::kUser);
  return pw;
}

// Process ids whose environment holds marker (one "NAME=value" entry).
std::vector<pid_t> MarkedProcesses(const std::string& marker) {
  std::vector<pid_t> found;
  DIR* proc = ::opendir("/proc");
  if (!proc) return found;
  while (dirent* e = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    // Only all-digit entries are processes; names like "self" fail the end check, and our own
    // process is left out.
    if (pid <= 0 || *end != '\0' || pid == ::getpid()) continue;
    // An unreadable environ, such as that of a process which has already ended, yields no entries
    // and so no match.
    std::ifstream in(std::string("/proc/") + e->d_name + "/environ", std::ios::binary);
    std::string entry;
    // environ holds NUL-separated NAME=value entries, and only an exact match of the whole entry
    // counts.
    while (std::getline(in, entry, '\0')) {
      if (entry == marker) {
        found.push_back(static_cast<pid_t>(pid));
        break;
      }
    }
  }
  ::closedir(proc);
  return found;
}

// True while pid exists and is not a zombie (those linger here until pid 1 reaps them).
bool Alive(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return false;
  // The command name in stat is parenthesised and may itself hold ')' or spaces, so the state
  // letter is read two characters after the last ')'.
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z' &&
         stat[close + 2] != 'X';
}

std::string RandomId() {
  std::random_device rd;
  std::ostringstream s;
  // Two random_device draws in hex form the marker's value; EndMarkedProcesses depends on it
  // differing between sessions.
  s << std::hex << rd() << rd();
  return s.str();
}

}  // namespace

std::optional<std::string> WaylandSession::Unavailable() {
  // Only the first missing program or file is reported.
  for (const char* program : {"dbus-daemon", "dbus-send", "pipewire", "wireplumber", "pw-cli",
                              "sway", "swaymsg", "setpriv"}) {
    if (!HaveProgram(program)) return std::string(program) + " is not installed";
  }
  for (const char* file :
       {"/usr/libexec/xdg-desktop-portal", "/usr/libexec/xdg-desktop-portal-wlr"}) {
    if (::access(file, X_OK) != 0) return std::string(file) + " is not installed";
  }
  return std::nullopt;
}

WaylandSession::WaylandSession() {
  if (auto why = Unavailable()) throw std::runtime_error(*why);
  // sway and the session bus must run as one user; as root that is kUser, otherwise the caller
  // itself.
  AsOtherUser = ::geteuid() == 0;
  if (AsOtherUser) {
    const passwd* pw = SessionUser();
    Uid = pw->pw_uid;
    Gid = pw->pw_gid;
    // The user passes through our private folder into its own.
    ::chmod(Work.Path().c_str(), 0711);
  } else {
    Uid = ::geteuid();
    Gid = ::getegid();
  }
  // Environment adds this entry to every session program, and EndMarkedProcesses and
  // ProcessesNamed find processes by it.
  Marker = std::string(kMarkerName) + "=" + RandomId();
  Root = Work.File("session");
  // Root is made first since the subfolders go inside it; as root each one is handed to kUser so
  // its daemons can write there.
  MakeFolder(Root, Uid, Gid, AsOtherUser);
  HomeDir = Root + "/home";
  RuntimeDir = Root + "/run";
  for (const std::string& sub :
       {HomeDir, RuntimeDir, Root + "/config", Root + "/state", Root + "/data", Root + "/cache",
        Root + "/log", Root + "/config/xdg-desktop-portal-wlr"}) {
    MakeFolder(sub, Uid, Gid, AsOtherUser);
  }
  // Not the user's: our programs copied here must not take it for a writable program folder.
  if (::mkdir((Root + "/bin").c_str(), 0755) != 0)
    throw std::runtime_error("cannot create " + Root + "/bin");
  // The sanitizers' settings reach our own programs; a suppressions file goes with them.
  for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
    // Only the options set in our own environment are passed on.
    const char* v = std::getenv(name);
    if (!v) continue;
    std::string value = v;
    const auto at = value.find("suppressions=");
    // The suppressions file may lie where kUser cannot read it, so it is copied into bin with mode
    // 0644 and the option rewritten, e.g. suppressions=/src/a.supp:x=1 becomes
    // suppressions=<Root>/bin/ASAN_OPTIONS.supp:x=1.
    if (at != std::string::npos) {
      const auto start = at + std::strlen("suppressions=");
      // Options are colon-separated, so the path ends at the next ':' or at the end of the value.
      const auto end = value.find(':', start);
      const std::string file =
          value.substr(start, end == std::string::npos ? std::string::npos : end - start);
      const std::string copy = Root + "/bin/" + name + ".supp";
      std::error_code ec;
      std::filesystem::copy_file(file, copy, std::filesystem::copy_options::overwrite_existing, ec);
      ::chmod(copy.c_str(), 0644);
      value.replace(start, file.size(), copy);
    }
    SanitizerEnv.push_back(std::string(name) + "=" + value);
  }
  // Gives the single headless output its size and turns on XWayland, which XWaylandDisplay relies
  // on.
  WriteUserFile(Root + "/sway.conf",
                std::string("output ") + kOutput + " resolution " + std::to_string(kWidth) + "x" +
                    std::to_string(kHeight) + " position 0 0 bg #1e3a5f solid_color\n" +
                    "xwayland enable\n",
                Uid, Gid, AsOtherUser);
  // chooser_type=none together with a fixed output_name makes the portal cast that output without
  // asking.
  WriteUserFile(Root + "/config/xdg-desktop-portal-wlr/config",
                std::string("[screencast]\nchooser_type=none\noutput_name=") + kOutput + "\n", Uid,
                Gid, AsOtherUser);

  // From here on, daemons exist; a throwing constructor runs no destructor, so the catch below
  // must end them itself.
  try {
    // 1. The session bus.
    StartDaemon("dbus", {"dbus-daemon", "--session", "--nofork", "--nopidfile",
                         "--address=unix:path=" + RuntimeDir + "/bus"});
    // Each WaitFor follows the StartDaemon it checks, because WaitFor watches Daemons.back() for
    // an early exit.
    WaitFor(
        "the D-Bus session bus",
        [&] {
          // GetId succeeds once the bus answers on the address that Environment gives.
          return Run({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                      "/org/freedesktop/DBus", "org.freedesktop.DBus.GetId"})
                     .ExitCode == 0;
        },
        std::chrono::seconds(20));

    // 2. PipeWire, 3. WirePlumber, which links the portal's stream to whoever asks for it.
    StartDaemon("pipewire", {"pipewire"});
    // Probes run through Run, so they see the same environment the daemons see.
    WaitFor(
        "PipeWire",
        [&] {
          return Run({"pw-cli", "-r", "pipewire-0", "info", "0"}).ExitCode == 0;
        },
        std::chrono::seconds(20));
    StartDaemon("wireplumber", {"wireplumber"});
    WaitFor(
        "WirePlumber",
        [&] {
          // WirePlumber counts as ready once the default metadata object is listed.
          const ProcessResult r = Run({"pw-cli", "ls", "Metadata"});
          return r.ExitCode == 0 && r.Out.find("metadata.name = \"default\"") != std::string::npos;
        },
        std::chrono::seconds(30));

    // 4. sway: it picks its socket's number; the IPC socket follows, then the output.
    StartDaemon("sway", {"sway", "-c", Root + "/sway.conf"});
    WaitFor(
        "sway's Wayland socket",
        [&] {
          // Records sway's wayland-N socket (not its .lock file) and its IPC socket; Environment
          // passes both on to later daemons and programs as WAYLAND_DISPLAY and SWAYSOCK.
          DIR* d = ::opendir(RuntimeDir.c_str());
          if (!d) return false;
          while (dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name.starts_with("wayland-") && !name.ends_with(".lock")) WaylandName = name;
            if (name.starts_with("sway-ipc.") && name.ends_with(".sock"))
              SwaySocket = RuntimeDir + "/" + name;
          }
          ::closedir(d);
          return !WaylandName.empty() && !SwaySocket.empty();
        },
        std::chrono::seconds(30));
    WaitFor(
        "sway's output",
        [&] {
          // The output showing up in get_outputs means the headless output from sway.conf exists
          // for the portal to cast.
          const ProcessResult r = Run({"swaymsg", "-t", "get_outputs"});
          return r.ExitCode == 0 && r.Out.find(kOutput) != std::string::npos;
        },
        std::chrono::seconds(30));

    // 5. The wlr portal backend, by hand: a D-Bus-activated one would miss WAYLAND_DISPLAY.
    UsesShim = !Exists("/dev/dri/renderD128");
    // Without a render node, the backend runs under env with the shim preloaded; the shim is
    // copied by Program so kUser can load it.
    std::vector<std::string> wlr = {"/usr/libexec/xdg-desktop-portal-wlr", "-l", "INFO"};
    if (UsesShim) {
      // Checked in the build tree first, so a missing build gives this message rather than a copy
      // failure.
      if (::access(BuiltProgram("xdpw_shm_shim.so").c_str(), R_OK) != 0) {
        throw std::runtime_error("the test library xdpw_shm_shim.so is not built");
      }
      const std::string shim = Program("xdpw_shm_shim.so");
      wlr.insert(wlr.begin(), {"env", "LD_PRELOAD=" + shim});
    }
    StartDaemon("xdpw", wlr);
    // Ready once the backend owns its implementation name on the session bus.
    WaitFor(
        "xdg-desktop-portal-wlr",
        [&] { return BusNameOwned("org.freedesktop.impl.portal.desktop.wlr"); },
        std::chrono::seconds(30));

    // 6. The portal front end.
    StartDaemon("portal", {"/usr/libexec/xdg-desktop-portal", "-v"});
    WaitFor(
        "xdg-desktop-portal", [&] { return BusNameOwned("org.freedesktop.portal.Desktop"); },
        std::chrono::seconds(30));
  } catch (const std::runtime_error& e) {
    // Logs are read before the processes are ended and are appended to the message, so the failing
    // daemon's output shows in the test.
    const std::string logs = Logs();
    EndMarkedProcesses();
    throw std::runtime_error(std::string(e.what()) + "\n" + logs);
  }
}

WaylandSession::~WaylandSession() { EndMarkedProcesses(); }

std::vector<std::string> WaylandSession::Environment(
    const std::vector<std::string>& extraEnv) const {
  // Built from nothing rather than from our own environment; only PATH, QUILLO_LANG and the
  // sanitizer options are carried over from it.
  std::vector<std::string> env = {
      "HOME=" + HomeDir,
      "XDG_RUNTIME_DIR=" + RuntimeDir,
      "XDG_CONFIG_HOME=" + Root + "/config",
      "XDG_STATE_HOME=" + Root + "/state",
      "XDG_DATA_HOME=" + Root + "/data",
      "XDG_CACHE_HOME=" + Root + "/cache",
      "XDG_CURRENT_DESKTOP=sway",
      "XDG_SESSION_TYPE=wayland",
      "DBUS_SESSION_BUS_ADDRESS=unix:path=" + RuntimeDir + "/bus",
      "WLR_BACKENDS=headless",
      "WLR_RENDERER=pixman",
      "WLR_LIBINPUT_NO_DEVICES=1",
      "LANG=C.UTF-8",
      Marker,
  };
  const char* path = std::getenv("PATH");
  // Falls back to a fixed PATH so that env -i can still find programs.
  env.push_back(std::string("PATH=") + (path ? path : "/usr/local/bin:/usr/bin:/bin"));
  // The language the test expects our programs to speak.
  if (const char* language = std::getenv("QUILLO_LANG")) {
    env.push_back(std::string("QUILLO_LANG=") + language);
  }
  env.insert(env.end(), SanitizerEnv.begin(), SanitizerEnv.end());
  // Both stay empty until sway is up, so daemons started before it get neither WAYLAND_DISPLAY nor
  // SWAYSOCK.
  if (!WaylandName.empty()) env.push_back("WAYLAND_DISPLAY=" + WaylandName);
  if (!SwaySocket.empty()) env.push_back("SWAYSOCK=" + SwaySocket);
  for (const auto& kv : extraEnv) {
    // name keeps the '=', so extraEnv {"LANG=C"} replaces LANG=C.UTF-8 while leaving names that
    // merely start with LANG alone, and {"DISPLAY=:5"} adds DISPLAY.
    const std::string name = kv.substr(0, kv.find('=') + 1);
    std::erase_if(env, [&](const std::string& s) { return s.compare(0, name.size(), name) == 0; });
    env.push_back(kv);
  }
  return env;
}

std::vector<std::string> WaylandSession::UserArgv(const std::vector<std::string>& argv,
                                                  const std::vector<std::string>& env,
                                                  const std::string& log) const {
  // Exactly the session's environment: nothing of ours (DISPLAY, a desktop's bus) leaks in.
  std::vector<std::string> full;
  // setpriv switches to kUser's ids and groups before env runs, so everything after it runs as
  // that user.
  if (AsOtherUser) {
    full = {"setpriv", "--reuid=" + std::to_string(Uid), "--regid=" + std::to_string(Gid),
            "--init-groups", "--"};
  }
  full.push_back("env");
  // env -i drops whatever environment was inherited and sets only the entries that follow.
  full.push_back("-i");
  full.insert(full.end(), env.begin(), env.end());
  if (!log.empty()) {
    // sh gets log as $0 and the program as $@ and appends both outputs to log; each wrapper execs
    // the next, so the ChildProcess pid is the daemon's own.
    full.insert(full.end(), {"sh", "-c", "exec \"$@\" >>\"$0\" 2>&1", log});
  }
  full.insert(full.end(), argv.begin(), argv.end());
  return full;
}

ProcessResult WaylandSession::Run(const std::vector<std::string>& argv,
                                  const std::vector<std::string>& extraEnv) const {
  return RunProcess(UserArgv(argv, Environment(extraEnv)));
}

std::unique_ptr<ChildProcess> WaylandSession::Start(const std::vector<std::string>& argv,
                                                    const std::vector<std::string>& extraEnv,
                                                    bool captureStdout) const {
  // The session environment travels in argv through env -i, so ChildProcess is given none of its
  // own.
  return std::make_unique<ChildProcess>(UserArgv(argv, Environment(extraEnv)),
                                        std::vector<std::string>{}, captureStdout);
}

void WaylandSession::StartDaemon(const std::string& name, const std::vector<std::string>& argv) {
  // One log per daemon name, kept in LogFiles for Logs.
  const std::string log = Root + "/log/" + name + ".log";
  LogFiles.push_back(log);
  Daemons.push_back(std::make_unique<ChildProcess>(UserArgv(argv, Environment(), log),
                                                   std::vector<std::string>{}));
}

void WaylandSession::WaitFor(const std::string& what, const std::function<bool()>& ready,
                             std::chrono::seconds timeout) {
  // A daemon that has already exited cannot become ready, so the loop fails at once rather than
  // waiting out the timeout.
  const auto end = Clock::now() + timeout;
  while (!ready()) {
    if (!Daemons.back()->Running()) throw std::runtime_error(what + " ended during start-up");
    if (Clock::now() >= end) throw std::runtime_error(what + " did not come up");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Asks the bus itself, as the session's user, whether name has an owner; a reply holding "boolean
// true" means yes.
bool WaylandSession::BusNameOwned(const std::string& name) const {
  const ProcessResult r =
      Run({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
           "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:" + name});
  return r.ExitCode == 0 && r.Out.find("boolean true") != std::string::npos;
}

std::string WaylandSession::Program(const std::string& name) const {
  const std::string copy = Root + "/bin/" + name;
  // A copy made earlier in this session is reused.
  if (Exists(copy)) return copy;
  // Close-on-exec throughout: a program started meanwhile by another thread must not inherit a
  // descriptor open for writing, or running the copy fails with "Text file busy".
  const std::string source = BuiltProgram(name);
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) throw std::runtime_error("cannot read " + source);
  const std::string temp = copy + ".part";
  // The copy is written under .part and renamed into place, so copy only ever names a complete
  // file; O_EXCL makes a second writer fail rather than share the partial file.
  const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
  if (out < 0) {
    ::close(in);
    throw std::runtime_error("cannot create " + temp);
  }
  char buffer[1 << 16];
  bool ok = true;
  // A read of 0 ends the loop at end of file; a failed read or a short write sets ok to false and
  // stops it.
  for (ssize_t n; ok && (n = ::read(in, buffer, sizeof buffer)) != 0;) {
    ok = n > 0 && ::write(out, buffer, static_cast<size_t>(n)) == n;
  }
  ::close(in);
  // close's result counts too, since a write error may only show up there.
  ok = ::close(out) == 0 && ok;
  if (!ok || ::rename(temp.c_str(), copy.c_str()) != 0) {
    ::unlink(temp.c_str());
    throw std::runtime_error("cannot copy " + source);
  }
  return copy;
}

std::string WaylandSession::XWaylandDisplay() const {
  const std::string file = HomeDir + "/display";
  // exec runs the command inside sway, whose environment holds DISPLAY; swaymsg does not carry the
  // command's output back, so the answer goes through a file in the home.
  Run({"swaymsg", "exec", "echo $DISPLAY > " + file});
  const auto end = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < end) {
    std::ifstream in(file);
    std::string display;
    // A missing or empty file means sway has not run the command yet; it is polled every 50 ms for
    // up to 20 s.
    if (std::getline(in, display) && !display.empty()) return display;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  throw std::runtime_error("sway did not tell its XWayland display");
}

std::string WaylandSession::Logs() const {
  std::string all;
  for (const auto& file : LogFiles) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    // Only the last 4000 characters of each log are kept, with "..." marking the cut.
    if (s.size() > 4000) s = "..." + s.substr(s.size() - 4000);
    // Each log is headed by its file name, e.g. "--- sway.log".
    all += "--- " + file.substr(file.rfind('/') + 1) + "\n" + s + "\n";
  }
  return all;
}

std::vector<pid_t> WaylandSession::ProcessesNamed(const std::string& comm) const {
  std::vector<pid_t> found = MarkedProcesses(Marker);
  std::erase_if(found, [&](pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    // The kernel cuts comm to 15 characters, so comm is cut the same way before comparing.
    return name != comm.substr(0, 15);
  });
  return found;
}

void WaylandSession::EndMarkedProcesses() {
  // Ours newest first, then whatever else carries the marker (sway's children, activated services).
  for (auto it = Daemons.rbegin(); it != Daemons.rend(); ++it) {
    // Our daemons get SIGTERM newest first, so each goes before the ones it was started after.
    if ((*it)->Running()) ::kill((*it)->Pid(), SIGTERM);
  }
  for (pid_t pid : MarkedProcesses(Marker)) ::kill(pid, SIGTERM);
  const auto end = Clock::now() + std::chrono::seconds(5);
  for (;;) {
    // Running reaps the daemons of ours that have ended, so they do not stay zombies.
    for (auto& d : Daemons) d->Running();  // reaps those that ended
    std::vector<pid_t> left = MarkedProcesses(Marker);
    // Zombies have ended even while /proc still lists them.
    std::erase_if(left, [](pid_t pid) { return !Alive(pid); });
    if (left.empty()) break;
    // After 5 s, whatever is still alive gets SIGKILL without any further wait.
    if (Clock::now() >= end) {
      for (pid_t pid : left) ::kill(pid, SIGKILL);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  while (!Daemons.empty()) Daemons.pop_back();  // KILL and reap whatever of ours is left
}

}  // namespace qc::test
