#include "platform/posix/timing.h"

#include <sys/prctl.h>
#include <time.h>
#include <cerrno>

namespace qc::platform {

uint32_t MillisecondClock() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  const uint64_t ms =
      static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

void SleepMilliseconds(uint32_t ms) {
  timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (::clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left) == EINTR) {
  }
}

TTimerResolution::TTimerResolution() {
  // The default slack of 50 µs is already small; 1 µs keeps a 11 ms pause of a 30 fps capture
  // from drifting when the machine is idle and the kernel would batch wake-ups.
  int prev = ::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
  if (prev >= 0 && ::prctl(PR_SET_TIMERSLACK, 1000UL, 0, 0, 0) == 0) Previous = prev;
}

TTimerResolution::~TTimerResolution() {
  if (Previous > 0) (void)::prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(Previous), 0, 0, 0);
}

}  // namespace qc::platform
