#pragma once
// Thread priority levels, numbered as the profile file's CapturePriority and EncodePriority
// store them.

namespace qc {

// Thread priorities 0 to 6: idle, lowest, lower, normal, higher, highest, time critical.
enum class TThreadPriority : int {
  tpIdle = 0,
  tpLowest = 1,
  tpLower = 2,
  tpNormal = 3,
  tpHigher = 4,
  tpHighest = 5,
  tpTimeCritical = 6,
};

}  // namespace qc
