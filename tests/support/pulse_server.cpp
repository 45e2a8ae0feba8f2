#include "support/pulse_server.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace qc::test {

namespace {

// Generous: under a parallel sanitizer test run the server can take a while to come up.
constexpr auto kStartTimeout = std::chrono::seconds(15);

std::string ReadLog(const std::string& path) {
  try {
    return ReadFileBytes(path);
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

PulseServer::PulseServer(const std::vector<std::string>& extraConfig, bool tone) {
  const std::string dir = Runtime.Path().string();
  ::chmod(dir.c_str(), 0700);
  Address = "unix:" + dir + "/pulse/native";

  std::string config =
      "load-module module-native-protocol-unix\n"
      "load-module module-null-sink sink_name=qcnull\n"
      "load-module module-sine-source source_name=qcsine frequency=1000 rate=44100\n"
      "set-default-source qcsine\n";
  const std::string fifo = Runtime.File("tone.fifo");
  if (tone)
    config += std::string("load-module module-pipe-source source_name=") + kToneSource +
              " file=" + fifo +
              " format=s16le rate=44100 channels=1 source_properties='device.description=\"" +
              kToneDescription + "\"'\n";
  for (const auto& line : extraConfig) config += line + "\n";
  const std::string configPath = Runtime.File("qc.pa");
  const std::string logPath = Runtime.File("server.log");
  WriteFileBytes(configPath, config);

  // The server's own environment: private runtime folder, and a private HOME so that parallel
  // servers do not share cookie or state files.
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    if (kv.rfind("XDG_RUNTIME_DIR=", 0) == 0 || kv.rfind("HOME=", 0) == 0 ||
        kv.rfind("PULSE_", 0) == 0 || kv.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0)
      continue;
    env.push_back(kv);
  }
  env.push_back("XDG_RUNTIME_DIR=" + dir);
  env.push_back("HOME=" + dir);

  std::vector<std::string> argv = {
      "pulseaudio",       "-n", "-F", configPath, "--exit-idle-time=-1", "--daemonize=no",
      "--use-pid-file=no"};
  std::vector<char*> cargv, cenv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  for (auto& e : env) cenv.push_back(e.data());
  cenv.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, "pulseaudio", &fa, nullptr, cargv.data(), cenv.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0)
    throw std::runtime_error(std::string("cannot start pulseaudio: ") + std::strerror(rc));
  Pid = pid;

  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  for (;;) {
    int status = 0;
    if (::waitpid(Pid, &status, WNOHANG) == Pid) {
      Pid = -1;
      throw std::runtime_error("pulseaudio ended at start:\n" + ReadLog(logPath));
    }
    if (Pactl({"info"}).ExitCode == 0) break;
    if (std::chrono::steady_clock::now() > deadline) {
      Stop();
      throw std::runtime_error("pulseaudio did not answer:\n" + ReadLog(logPath));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  if (tone) ToneThread = std::thread([this, fifo] { FeedTone(fifo); });

  if (const char* old = std::getenv("PULSE_SERVER")) {
    HadPulseServer = true;
    OldPulseServer = old;
  }
  ::setenv("PULSE_SERVER", Address.c_str(), 1);
}

PulseServer::~PulseServer() {
  Stop();
  if (HadPulseServer)
    ::setenv("PULSE_SERVER", OldPulseServer.c_str(), 1);
  else
    ::unsetenv("PULSE_SERVER");
}

std::vector<std::string> PulseServer::Environment() const {
  return {"PULSE_SERVER=" + Address, "XDG_RUNTIME_DIR=" + Runtime.Path().string()};
}

ProcessResult PulseServer::Pactl(const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {"pactl"};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProcess(argv, Environment());
}

void PulseServer::FeedTone(const std::string& fifo) {
  // The server opens the FIFO for reading itself, so opening it for writing does not block.
  int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  // A small pipe: while nobody records, at most this much stale tone waits in it.
  ::fcntl(fd, F_SETPIPE_SZ, 4096);
  constexpr int kRate = 44100;
  constexpr int kPeriod = 441;  // 10 periods of 1 kHz at 44100 Hz
  std::int16_t period[kPeriod];
  for (int i = 0; i < kPeriod; ++i)
    period[i] = static_cast<std::int16_t>(
        std::lround(16384 * std::sin(2 * std::numbers::pi * 10 * i / kPeriod)));
  const auto start = std::chrono::steady_clock::now();
  long long due0 = 0;        // frames the clock has asked for so far
  long long phase = 0;       // frames of tone actually written: the tone's own position
  std::int16_t chunk[2048];  // 4096 bytes: a pipe write of at most PIPE_BUF is all or nothing
  while (!ToneStop.load()) {
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Keep 20 ms ahead of the clock, so a late wake-up of this thread leaves no hole.
    const long long due = static_cast<long long>((elapsed + 0.020) * kRate);
    while (due0 < due) {
      const int n = static_cast<int>(std::min<long long>(due - due0, 2048));
      for (int i = 0; i < n; ++i) chunk[i] = period[(phase + i) % kPeriod];
      if (::write(fd, chunk, static_cast<std::size_t>(n) * 2) < 0) {
        // The pipe is full (the server is behind, or nobody records): this stretch of time is
        // skipped, and the tone goes on where it stopped.
        due0 = due;
        break;
      }
      due0 += n;
      phase += n;
      ToneWritten.store(static_cast<std::uint64_t>(phase));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::close(fd);
}

bool PulseServer::WaitForTone(std::uint64_t mark, std::uint64_t frames,
                              std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (ToneFrames() < mark + frames) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

void PulseServer::Stop() {
  ToneStop.store(true);
  if (ToneThread.joinable()) ToneThread.join();
  if (Pid <= 0) return;
  ::kill(Pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  int status = 0;
  for (;;) {
    pid_t r = ::waitpid(Pid, &status, WNOHANG);
    if (r == Pid || (r < 0 && errno != EINTR)) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(Pid, SIGKILL);
      while (::waitpid(Pid, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Pid = -1;
}

}  // namespace qc::test
