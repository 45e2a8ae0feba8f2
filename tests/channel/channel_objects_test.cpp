// The channel's named objects: creation rights and clean-up, auto-reset events, and mutexes and
// events that keep working when the other process dies at the worst moment.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <set>
#include <thread>

#include "channel/channel_objects.h"
#include "channel_test_util.h"

namespace qc::channel {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

long long MsSince(steady_clock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(steady_clock::now() - start).count();
}

TEST(ChannelObjects, CreatesAllTenOwnerOnlyAndRemovesTheirNames) {
  const std::string name = NewChannelName();
  {
    TChannel ch(name, 4096);
    std::set<std::string> expected;
    for (const char* suffix : kAllSuffixes) expected.insert(name + suffix);
    auto found = test::ObjectsOf(name);
    EXPECT_EQ(std::set<std::string>(found.begin(), found.end()), expected);
    for (const auto& object : expected) {
      struct stat st {};
      ASSERT_EQ(::stat(("/dev/shm/" + object).c_str(), &st), 0) << object;
      EXPECT_EQ(st.st_mode & 0777, 0600u) << object;
      EXPECT_EQ(st.st_uid, ::getuid()) << object;
    }
    struct stat st {};
    ::stat(("/dev/shm/" + name + kWriteMemorySuffix).c_str(), &st);
    EXPECT_EQ(st.st_size, 4096);
  }
  EXPECT_TRUE(test::ObjectsOf(name).empty());
}

TEST(ChannelObjects, NeverTakesOverAnExistingNameAndCleansUpWhatItMade) {
  // Someone else holds "_WriteEvent": creation fails there, removes the six names it had already
  // made, and leaves the other one alone.
  const std::string name = NewChannelName();
  const std::string foreign = ObjectName(name, kWriteEventSuffix);
  int fd = ::shm_open(foreign.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  ::close(fd);
  try {
    TChannel ch(name, 64);
    ADD_FAILURE() << "created over an existing name";
  } catch (const EChannelError& e) {
    EXPECT_EQ(e.ErrorNumber(), EEXIST);
    EXPECT_EQ(e.ObjectNameText(), foreign);
  }
  EXPECT_EQ(test::ObjectsOf(name), std::vector<std::string>{name + kWriteEventSuffix});
  ::shm_unlink(foreign.c_str());
}

TEST(ChannelObjects, ChannelNamesAreFreshDecimalNumbers) {
  std::string previous;
  for (int i = 0; i < 200; ++i) {
    std::string n = NewChannelName();
    ASSERT_FALSE(n.empty());
    ASSERT_EQ(n.find_first_not_of("0123456789"), std::string::npos) << n;
    ASSERT_LE(std::stoll(n), 2147483646LL);
    ASSERT_NE(n, previous);
    previous = n;
  }
  EXPECT_FALSE(IsValidChannelName(""));
  EXPECT_FALSE(IsValidChannelName("a/b"));
  EXPECT_FALSE(IsValidChannelName(std::string(kMaxChannelNameLength + 1, '1')));
  EXPECT_TRUE(IsValidChannelName("2147483646"));
}

TEST(ChannelObjects, EventIsAutoReset) {
  const std::string name = NewChannelName();
  TChannel ch(name, 16);
  TNamedEvent other = TNamedEvent::Open(ObjectName(name, kReadEventSuffix));

  EXPECT_FALSE(ch.ReadEvent.Wait(0));   // created not signalled
  EXPECT_FALSE(ch.ReadEvent.Wait(30));  // a wait with a limit ends

  other.Signal();  // no waiter: stays pending
  other.Signal();  // a second signal before the wait is lost
  EXPECT_TRUE(ch.ReadEvent.Wait(0));
  EXPECT_FALSE(ch.ReadEvent.Wait(0));  // the wait took it

  // A waiter without limit wakes for a signal from elsewhere; only one of two waiters takes it.
  std::atomic<int> woken{0};
  std::thread a([&] { woken += ch.ReadEvent.Wait(500) ? 1 : 0; });
  std::thread b([&] { woken += ch.ReadEvent.Wait(500) ? 1 : 0; });
  std::this_thread::sleep_for(milliseconds(50));
  other.Signal();
  a.join();
  b.join();
  EXPECT_EQ(woken.load(), 1);

  std::thread c([&] { EXPECT_TRUE(ch.ReadEvent.Wait(-1)); });
  std::this_thread::sleep_for(milliseconds(20));
  other.Signal();
  c.join();
}

TEST(ChannelObjects, MutexHeldByADeadProcessIsRecovered) {
  const std::string name = NewChannelName();
  TChannel ch(name, 16);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TNamedMutex m = TNamedMutex::Open(ObjectName(name, kWriteMutexSuffix));
    m.Lock();
    ::_exit(0);  // dies holding it
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));

  auto start = steady_clock::now();
  ch.WriteMutex.Lock();
  ch.WriteMutex.Unlock();
  ch.WriteMutex.Lock();  // consistent again, not just once
  ch.WriteMutex.Unlock();
  EXPECT_LT(MsSince(start), 1000);
}

TEST(ChannelObjects, EventStillWorksAfterAWaiterWasKilled) {
  // A process killed inside a wait must not leave the event unusable for the other side.
  const std::string name = NewChannelName();
  TChannel ch(name, 16);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TNamedEvent e = TNamedEvent::Open(ObjectName(name, kReadEventSuffix));
    e.Wait(-1);
    ::_exit(1);
  }
  std::this_thread::sleep_for(milliseconds(100));
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));

  auto start = steady_clock::now();
  for (int i = 0; i < 3; ++i) {
    ch.ReadEvent.Signal();
    EXPECT_TRUE(ch.ReadEvent.Wait(1000));
  }
  std::thread waiter([&] { EXPECT_TRUE(ch.ReadEvent.Wait(2000)); });
  std::this_thread::sleep_for(milliseconds(20));
  ch.ReadEvent.Signal();
  waiter.join();
  EXPECT_LT(MsSince(start), 1500);
}

TEST(ChannelObjects, OpenChecksWhatTheOtherSideMade) {
  const std::string name = NewChannelName();
  TChannel ch(name, 64);
  // A section of another size, a missing name, a mutex opened as an event: all refused.
  EXPECT_THROW(TSharedRegion::Open(ObjectName(name, kReadMemorySuffix), 128), EChannelError);
  EXPECT_THROW(TNamedMutex::Open(ObjectName(name + "9", kReadMutexSuffix)), EChannelError);
  EXPECT_THROW(TNamedEvent::Open(ObjectName(name, kReadMutexSuffix)), EChannelError);
  TSharedRegion view = TSharedRegion::Open(ObjectName(name, kReadMemorySuffix), 64);
  std::memset(view.Data(), 0x5A, 64);
  EXPECT_EQ(static_cast<unsigned char*>(ch.ReadMemory.Data())[63], 0x5A);
}

}  // namespace
}  // namespace qc::channel
