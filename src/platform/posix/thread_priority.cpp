#include "platform/posix/thread_priority.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qc::platform {

long CurrentThreadId() { return static_cast<long>(::syscall(SYS_gettid)); }

int NiceForPriority(int priority) {
  // Spread over the nice range like the seven Windows levels spread over theirs: normal is 0,
  // each step is 5 nice units, time critical is the strongest level a desktop program may ask.
  static constexpr int kNice[7] = {19, 10, 5, 0, -5, -10, -15};
  if (priority < 0) priority = 0;
  if (priority > 6) priority = 6;
  return kNice[priority];
}

void SetThreadPriority(long tid, int priority) {
  const pid_t id = static_cast<pid_t>(tid);
  sched_param param{};
  param.sched_priority = 0;
  if (priority <= 0) {
    (void)::sched_setscheduler(id, SCHED_IDLE, &param);
  } else {
    int policy = ::sched_getscheduler(id);
    if (policy == SCHED_IDLE) (void)::sched_setscheduler(id, SCHED_OTHER, &param);
  }
  // Failure (EPERM/EACCES for a negative nice without the right) keeps the current value.
  (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(id), NiceForPriority(priority));
}

void SetCurrentThreadPriority(int priority) { SetThreadPriority(CurrentThreadId(), priority); }

}  // namespace qc::platform
