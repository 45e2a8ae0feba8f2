#pragma once
// SIGTERM, SIGINT and SIGHUP (the session ending, a service manager, Ctrl+C in a terminal)
// delivered to the main thread's event loop, so the program can end as its close button
// would: a running recording is stopped, drained and completed first.

#include <signal.h>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace qc::app {

class TTerminationSignals {
 public:
  // Installs the handlers; OnSignal runs on the main thread with the signal's number. One
  // instance at a time.
  explicit TTerminationSignals(std::function<void(int)> onSignal);
  // Puts the earlier handlers back.
  ~TTerminationSignals();
  TTerminationSignals(const TTerminationSignals&) = delete;
  TTerminationSignals& operator=(const TTerminationSignals&) = delete;

 private:
  void Read();

  std::function<void(int)> Handler;
  int Pair[2] = {-1, -1};  // the handler writes to [1], the event loop reads [0]
  std::unique_ptr<QSocketNotifier> Notifier;
  struct sigaction Previous[3] = {};
};

}  // namespace qc::app
