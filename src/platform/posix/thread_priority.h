#pragma once
// Thread priorities 0 (idle) to 6 (time critical) on Linux: SCHED_IDLE for 0, nice values for
// the rest. A level the system does not permit is quietly left as it is.

namespace qc::platform {

// Thread-safe. The kernel id of the calling thread.
long CurrentThreadId();

// Thread-safe. Applies priority 0..6 to the calling thread.
void SetCurrentThreadPriority(int priority);

// Thread-safe. Applies priority 0..6 to the thread with kernel id tid (same process).
void SetThreadPriority(long tid, int priority);

// The nice value used for a priority level 1..6 (0 uses SCHED_IDLE at nice 19).
int NiceForPriority(int priority);

}  // namespace qc::platform
