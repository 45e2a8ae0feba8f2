#pragma once
// The millisecond clock, sleeping, and the finer timer a pacing thread asks for.

#include <cstdint>

namespace qc::platform {

// Thread-safe. A monotonic millisecond clock that wraps around at 2^32.
uint32_t MillisecondClock();

// Thread-safe. Sleeps about ms milliseconds (clock_nanosleep, restarted after signals).
void SleepMilliseconds(uint32_t ms);

// Asks for short sleeps to be short on the calling thread (timer slack of 1 µs) for the
// object's lifetime; the thread's earlier slack comes back afterwards.
class TTimerResolution {
 public:
  TTimerResolution();
  ~TTimerResolution();
  TTimerResolution(const TTimerResolution&) = delete;
  TTimerResolution& operator=(const TTimerResolution&) = delete;

 private:
  long Previous = -1;
};

}  // namespace qc::platform
