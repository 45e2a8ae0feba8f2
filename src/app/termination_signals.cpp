/*
 * Carries a terminating signal from its handler to the main thread's event loop. OnSignal writes
 * the signal's number as one byte into a socket pair, the QSocketNotifier on the other end wakes
 * the loop, and Read calls Handler once per byte. The handler reaches the pair only through the
 * file-level WriteEnd, which the constructor sets before installing the handlers.
 */
#include "app/termination_signals.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <stdexcept>

namespace qc::app {

namespace {

constexpr int kSignals[3] = {SIGTERM, SIGINT, SIGHUP};
int WriteEnd = -1;  // for the handler; set while an instance lives

void OnSignal(int number) {
  // write may change errno, and the interrupted code must find it as it was.
  const int saved = errno;
  const char byte = static_cast<char>(number);
  // Non-blocking: should the pipe be full, earlier signals are still waiting to be read.
  [[maybe_unused]] const ssize_t n = ::write(WriteEnd, &byte, 1);
  errno = saved;
}

}  // namespace

TTerminationSignals::TTerminationSignals(std::function<void(int)> onSignalRead)
    : Handler(std::move(onSignalRead)) {
  // Non-blocking, so Read's loop ends once the pair is drained.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, Pair) != 0)
    throw std::runtime_error("cannot create the signal socket pair");
  WriteEnd = Pair[1];
  Notifier = std::make_unique<QSocketNotifier>(Pair[0], QSocketNotifier::Read);
  QObject::connect(Notifier.get(), &QSocketNotifier::activated, [this] { Read(); });
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &action, &Previous[i]);
}

TTerminationSignals::~TTerminationSignals() {
  // The earlier handlers go back first, so no signal writes to a descriptor being closed.
  for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &Previous[i], nullptr);
  WriteEnd = -1;
  Notifier.reset();
  ::close(Pair[0]);
  ::close(Pair[1]);
}

void TTerminationSignals::Read() {
  char bytes[16];
  ssize_t n;
  while ((n = ::read(Pair[0], bytes, sizeof bytes)) > 0) {
    for (ssize_t i = 0; i < n; ++i) Handler(static_cast<unsigned char>(bytes[i]));
  }
}

}  // namespace qc::app
