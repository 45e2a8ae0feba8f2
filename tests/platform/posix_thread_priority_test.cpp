// Thread priorities as an ordinary user: every level can be changed back to normal (the encode
// thread drains at normal priority after a stop), levels below normal do lower the thread, and
// refusals are reported. Each case runs in a child that has given up root and its nice limit.
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/posix/thread_priority.h"

namespace qc::test {
namespace {

using platform::NiceForPriority;

constexpr const char* kCannotRaiseLimit = "the nice limit cannot be raised here";

// Runs check in a forked child with RLIMIT_NICE set to niceLimit, as the user nobody when we are
// root and asOrdinaryUser; the child's message ("" when all held) comes back.
std::string RunInChild(rlim_t niceLimit, bool asOrdinaryUser, std::string (*check)()) {
  int fds[2];
  if (::pipe(fds) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    ::close(fds[0]);
    std::string message;
    rlimit limit{niceLimit, niceLimit};
    if (::setrlimit(RLIMIT_NICE, &limit) != 0) {
      message = kCannotRaiseLimit;  // no CAP_SYS_RESOURCE (a container)
    } else if (asOrdinaryUser && ::geteuid() == 0 &&
               (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                ::setresuid(65534, 65534, 65534) != 0)) {
      message = "could not become nobody";
    } else if (asOrdinaryUser && ::geteuid() == 0) {
      message = "still root";
    } else {
      message = check();
    }
    [[maybe_unused]] ssize_t n = ::write(fds[1], message.data(), message.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string message;
  char buffer[256];
  ssize_t n;
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) message.append(buffer, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) message += " (child failed)";
  return message;
}

std::string State(pid_t tid) {
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  const int policy = ::sched_getscheduler(tid);
  return "policy " + std::to_string(policy) + " nice " + std::to_string(nice);
}

// Every level, then back to normal: SCHED_OTHER at the starting nice value, and the low levels
// really lower the thread.
std::string EveryLevelComesBack() {
  const auto tid = static_cast<pid_t>(platform::CurrentThreadId());
  const std::string normal = State(tid);
  if (normal.rfind("policy 0 ", 0) != 0) return "not SCHED_OTHER at the start: " + normal;
  const int normalNice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  for (int level : {0, 1, 2, 4, 5, 6, 0, 6, 2, 0}) {
    if (!platform::SetCurrentThreadPriority(level))
      return "level " + std::to_string(level) + " refused";
    if (level < 3) {
      const int policy = ::sched_getscheduler(tid);
      const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
      if (policy == SCHED_OTHER && nice <= normalNice)
        return "level " + std::to_string(level) + " did not lower the thread: " + State(tid);
    }
    if (!platform::SetCurrentThreadPriority(3))
      return "back from " + std::to_string(level) + " refused";
    if (State(tid) != normal)
      return "after level " + std::to_string(level) + ": " + State(tid) + ", not " + normal;
  }
  return "";
}

// A refused level is reported: leaving SCHED_IDLE once the right to do so has gone (root gives up
// CAP_SYS_NICE by becoming nobody; everyone may drop the nice limit).
std::string RefusalIsReported() {
  if (!platform::SetCurrentThreadPriority(0)) return "idle refused";
  if (::sched_getscheduler(0) != SCHED_IDLE) return "not idle while the way back is open";
  if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                           ::setresuid(65534, 65534, 65534) != 0))
    return "could not become nobody";
  rlimit none{0, 0};
  if (::setrlimit(RLIMIT_NICE, &none) != 0) return "setrlimit failed";
  if (::sched_getscheduler(0) != SCHED_IDLE) return "not idle any more";
  if (platform::SetCurrentThreadPriority(3))
    return "leaving idle without the right was reported as done";
  return "";
}

TEST(ThreadPriority, EveryLevelCanBeUndoneByAnOrdinaryUser) {
  // No nice limit (the default: SCHED_BATCH below normal), one that allows the normal value and
  // one that allows all (SCHED_IDLE and nice values).
  for (rlim_t limit : {rlim_t{0}, rlim_t{20}, rlim_t{40}}) {
    SCOPED_TRACE("RLIMIT_NICE " + std::to_string(limit));
    const std::string message = RunInChild(limit, true, EveryLevelComesBack);
    if (message == kCannotRaiseLimit) continue;
    EXPECT_EQ(message, "");
  }
  // With CAP_SYS_NICE (root here) the nice values are all in reach.
  if (::geteuid() == 0) {
    EXPECT_EQ(RunInChild(0, false, EveryLevelComesBack), "");
  }
}

TEST(ThreadPriority, ARefusalIsReported) {
  EXPECT_FALSE(platform::SetThreadPriority(0x7ffffff0, 3));  // no such thread
  const std::string message = ::geteuid() == 0 ? RunInChild(0, false, RefusalIsReported)
                                               : RunInChild(20, true, RefusalIsReported);
  if (message == kCannotRaiseLimit) GTEST_SKIP() << message;
  EXPECT_EQ(message, "");
}

TEST(ThreadPriority, NiceValuesStayWithinReach) {
  struct Case {
    int Priority, Normal, Floor, Nice;
  };
  // Levels are 5 nice units apart around normal; below normal only when the floor lets the thread
  // come back; above normal no lower than the floor; never beyond -20..19.
  const Case cases[] = {{3, 0, 20, 0},  {1, 0, 20, 0},    {6, 0, 20, 0},     {1, 0, 0, 10},
                        {2, 0, 0, 5},   {6, 0, 0, 0},     {4, 0, -20, -5},   {6, 0, -20, -15},
                        {6, 0, -8, -8}, {1, 12, 0, 19},   {6, 5, 20, 5},     {0, 0, 0, 15},
                        {-3, 0, 0, 15}, {9, 0, -20, -15}, {6, -18, -20, -20}};
  for (const Case& c : cases)
    EXPECT_EQ(NiceForPriority(c.Priority, c.Normal, c.Floor), c.Nice)
        << "priority " << c.Priority << " normal " << c.Normal << " floor " << c.Floor;
}

}  // namespace
}  // namespace qc::test
