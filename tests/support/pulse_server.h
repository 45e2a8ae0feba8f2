#pragma once
// A private PulseAudio server for one test: its own runtime folder (mode 700), a 1 kHz sine
// source "qcsine" (the default source, 44100 Hz) and a null sink "qcnull" whose monitor is a
// second source. The server is stopped by its pid when the fixture goes away, also when the test
// fails. While the fixture lives, PULSE_SERVER in this process points at it, so in-process
// clients connect to it; Environment() gives the same for child processes.
//
// The server's sine source hands its sound over in 2-second bursts (its latency is fixed), which
// is not how a sound card behaves. Tests that record for real ask for the tone source instead:
// "qctone", a pipe source that a thread of the fixture feeds with a 1 kHz tone (44100 Hz, mono,
// 16-bit, amplitude 0.5) at the pace of the clock, so sound arrives continuously in small pieces.
// When the server falls behind (a loaded machine) the feeder skips time, never tone: what reaches
// the server is one unbroken sine, so a break in a recording is the recorder's doing. ToneFrames()
// counts the frames handed to the server, for tests that wait until enough sound was delivered.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

namespace qc::test {

class PulseServer {
 public:
  // Starts the server with the default configuration plus extraConfig (lines of a .pa file) and
  // waits until it answers. Throws std::runtime_error, with the server's log, when it does not.
  // With tone, the source "qctone" is added and fed until Stop().
  explicit PulseServer(const std::vector<std::string>& extraConfig = {}, bool tone = false);
  static constexpr const char* kToneSource = "qctone";
  static constexpr const char* kToneDescription = "Tone 1000 Hz";
  ~PulseServer();
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  // "unix:<runtime folder>/pulse/native".
  const std::string& ServerAddress() const { return Address; }
  // "NAME=value" entries for RunProcess: PULSE_SERVER and XDG_RUNTIME_DIR.
  std::vector<std::string> Environment() const;
  // Runs pactl against this server.
  ProcessResult Pactl(const std::vector<std::string>& args) const;
  // Stops the tone and the server now (SIGTERM, then SIGKILL after 2 s) and waits for it.
  // Idempotent.
  void Stop();
  bool Running() const { return Pid > 0; }
  // Frames of tone handed to the server so far (44100 per second while it keeps up).
  std::uint64_t ToneFrames() const { return ToneWritten.load(); }
  // Waits until the server has been handed frames more tone than at the time of mark; false
  // after timeout.
  bool WaitForTone(std::uint64_t mark, std::uint64_t frames,
                   std::chrono::milliseconds timeout) const;

 private:
  void FeedTone(const std::string& fifo);

  TempDir Runtime;
  std::thread ToneThread;
  std::atomic<bool> ToneStop{false};
  std::atomic<std::uint64_t> ToneWritten{0};
  std::string Address;
  pid_t Pid = -1;
  bool HadPulseServer = false;
  std::string OldPulseServer;
};

}  // namespace qc::test
