#pragma once
// Thread priorities 0 (idle) to 6 (time critical) on Linux, 3 being normal. Every level can be
// changed back to normal without privileges, so a thread lowered for capture can drain at normal
// priority afterwards:
//  - below normal: SCHED_IDLE (0) and higher nice values (1, 2) where the process may later lower
//    the nice value again (RLIMIT_NICE or CAP_SYS_NICE); otherwise SCHED_BATCH at the normal nice
//    value, which an ordinary user may always switch back from;
//  - above normal: lower nice values, as far as RLIMIT_NICE or CAP_SYS_NICE allow.
// Normal is the nice value the process had when a priority was first set.

namespace qc::platform {

// Thread-safe. The kernel id of the calling thread.
long CurrentThreadId();

// Thread-safe. Applies priority 0..6 (clamped) to the calling thread; false when the system
// refused part of it.
bool SetCurrentThreadPriority(int priority);

// Thread-safe. Applies priority 0..6 (clamped) to the thread with kernel id tid (same process);
// false when the system refused part of it.
bool SetThreadPriority(long tid, int priority);

// The nice value for a priority level, given the normal nice value and the lowest nice value the
// process may set (floorNice): levels that could not be undone or not be had are moved within
// reach.
int NiceForPriority(int priority, int normalNice, int floorNice);

}  // namespace qc::platform
