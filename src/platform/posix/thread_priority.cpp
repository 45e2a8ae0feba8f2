#include "platform/posix/thread_priority.h"

#include <linux/capability.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace qc::platform {
namespace {

constexpr int kNormal = 3;
constexpr int kMinNice = -20, kMaxNice = 19;

// The nice value of "normal": the process's own when first asked, so a program started with
// `nice` stays as low as its user asked.
int NormalNice() {
  static const int normal = [] {
    errno = 0;
    const int n = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()));
    return errno == 0 ? n : 0;
  }();
  return normal;
}

bool HasSysNice() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  return (data[CAP_SYS_NICE / 32].effective & (1u << (CAP_SYS_NICE % 32))) != 0;
}

// The lowest nice value the process may set now (asked each time: limits can change).
int FloorNice() {
  if (HasSysNice()) return kMinNice;
  rlimit limit{};
  if (::getrlimit(RLIMIT_NICE, &limit) != 0) return kMaxNice + 1;
  // RLIMIT_NICE n allows nice values down to 20 - n.
  const rlim_t n = std::min<rlim_t>(limit.rlim_cur, 40);
  return std::max(kMinNice, 20 - static_cast<int>(n));
}

}  // namespace

long CurrentThreadId() { return static_cast<long>(::syscall(SYS_gettid)); }

int NiceForPriority(int priority, int normalNice, int floorNice) {
  priority = std::clamp(priority, 0, 6);
  if (priority < kNormal && floorNice > normalNice) return normalNice;  // could not come back
  // Each level is 5 nice units, like the Windows levels spread over theirs.
  const int nice = normalNice + 5 * (kNormal - priority);
  return std::clamp(nice, std::max(kMinNice, std::min(floorNice, normalNice)), kMaxNice);
}

bool SetThreadPriority(long tid, int priority) {
  priority = std::clamp(priority, 0, 6);
  const pid_t id = static_cast<pid_t>(tid);
  const int normal = NormalNice(), floor = FloorNice();
  const bool undoable = floor <= normal;
  int policy = SCHED_OTHER;
  if (priority == 0 && undoable)
    policy = SCHED_IDLE;
  else if (priority < kNormal && !undoable)
    policy = SCHED_BATCH;
  const int nice = priority == 0 && undoable ? normal : NiceForPriority(priority, normal, floor);

  sched_param param{};
  bool ok = true;
  // Policy first, then nice: the kernel lets a thread leave SCHED_IDLE only at a nice value it
  // could set, and the nice value of every state here is one.
  const int current = ::sched_getscheduler(id);
  if (current < 0) return false;
  if (current != policy) ok = ::sched_setscheduler(id, policy, &param) == 0;
  ok = ::setpriority(PRIO_PROCESS, static_cast<id_t>(id), nice) == 0 && ok;
  return ok;
}

bool SetCurrentThreadPriority(int priority) {
  return SetThreadPriority(CurrentThreadId(), priority);
}

}  // namespace qc::platform
