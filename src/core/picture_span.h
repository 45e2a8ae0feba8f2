#pragma once
// The stretch of real time a recording's picture covers, on the monotonic clock
// (std::chrono::steady_clock, in nanoseconds): from when its first frame was due to one frame
// interval after its last one, so that it lasts exactly as long as the video plays. The capture
// thread writes it; the sound side follows it, so that sound and picture start and end together.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>

namespace qc {

class TPictureSpan {
 public:
  static constexpr int64_t kUnknown = std::numeric_limits<int64_t>::min();

  // Thread-safe.
  void SetBegin(int64_t ns) { BeginNs.store(ns); }
  void SetEnd(int64_t ns) { EndNs.store(ns); }
  // How far the frames taken so far reach (one interval after the last one's due time).
  void SetCovered(int64_t ns) { CoveredNs.store(ns); }
  // kUnknown until set.
  int64_t Begin() const { return BeginNs.load(); }
  int64_t End() const { return EndNs.load(); }
  int64_t Covered() const { return CoveredNs.load(); }

  // The monotonic clock now, in the span's unit.
  static int64_t Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

 private:
  std::atomic<int64_t> BeginNs{kUnknown};
  std::atomic<int64_t> EndNs{kUnknown};
  std::atomic<int64_t> CoveredNs{kUnknown};
};

}  // namespace qc
