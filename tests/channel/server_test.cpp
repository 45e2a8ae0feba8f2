// stowhold driven through the raw channel objects, so that the server's own answers can be seen:
// requests into a full or empty ring, the order of blocks over the ring's wrap, zero-filled views,
// its exit codes and messages.

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>

#include "channel/channel_objects.h"
#include "channel_test_util.h"
#include "platform/posix/process.h"

namespace qc::channel {
namespace {

// A positive answer comes within milliseconds; this only bounds a broken run.
constexpr int kAnswerMs = 5000;
// A request the server must leave unanswered is given this long.
constexpr int kNoAnswerMs = 200;

std::string Block(char tag, std::size_t size) {
  std::string b(size, tag);
  b[0] = '<';
  b[size - 1] = '>';
  return b;
}

platform::TChildProcess StartServer(const std::vector<std::string>& args,
                                    std::vector<std::string> env = {}) {
  std::vector<std::string> argv{test::BuiltProgram("stowhold")};
  argv.insert(argv.end(), args.begin(), args.end());
  platform::TSpawnOptions options;
  options.CaptureErrorOutput = true;
  options.ExtraEnvironment = std::move(env);
  return platform::TChildProcess::Spawn(argv[0], argv, options);
}

// The client's half of a channel, spoken directly.
class RawClient {
 public:
  RawClient(std::size_t blockBytes, uint32_t capacity, bool fillViews = false)
      : Name(NewChannelName()), Bytes(blockBytes), Ch(Name, blockBytes) {
    if (fillViews) {
      std::memset(Ch.ReadMemory.Data(), 0xAB, Bytes);
      std::memset(Ch.WriteMemory.Data(), 0xCD, Bytes);
    }
    Server = StartServer({Name, std::to_string(blockBytes), std::to_string(capacity)},
                         {std::string(kClientPidVariable) + "=" + std::to_string(::getpid())});
    Ready = Server.WaitEventOrEnd([&](int ms) { return Ch.InitEvent.Wait(ms); });
  }
  ~RawClient() {
    Ch.ExitEvent.Signal();
    Server.WaitFor(kAnswerMs);
  }

  // Requests carry the number of the block they are about (channel_layout.h).
  bool Store(const std::string& block, int waitMs = kAnswerMs) {
    const uint64_t number = Stored + 1;
    {
      TMutexLock lock(Ch.WriteMutex);
      std::memcpy(Ch.WriteMemory.Data(), block.data(), Bytes);
      Ch.WriteEvent.SetSequence(number);
    }
    Ch.WriteEvent.Signal();
    if (!Answered(Ch.WriteDoneEvent, number, waitMs)) return false;
    Stored = number;
    return true;
  }
  std::optional<std::string> Fetch(int waitMs = kAnswerMs) {
    const uint64_t number = Fetched + 1;
    Ch.ReadEvent.SetSequence(number);
    Ch.ReadEvent.Signal();
    if (!Answered(Ch.ReadDoneEvent, number, waitMs)) return std::nullopt;
    Fetched = number;
    return ReadView();
  }
  static bool Answered(TNamedEvent& done, uint64_t number, int waitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (done.Sequence() != number) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      done.Wait(static_cast<int>(left.count()));
    }
    return true;
  }
  std::string ReadView() {
    TMutexLock lock(Ch.ReadMutex);
    return std::string(static_cast<const char*>(Ch.ReadMemory.Data()), Bytes);
  }
  std::string WriteView() {
    TMutexLock lock(Ch.WriteMutex);
    return std::string(static_cast<const char*>(Ch.WriteMemory.Data()), Bytes);
  }
  int End() {
    Ch.ExitEvent.Signal();
    EXPECT_TRUE(Server.WaitFor(kAnswerMs)) << "server did not end";
    return Server.ExitCode();
  }

  std::string Name;
  std::size_t Bytes;
  TChannel Ch;
  platform::TChildProcess Server;
  bool Ready = false;
  uint64_t Stored = 0;
  uint64_t Fetched = 0;
};

TEST(MemoryServer, CapacityFourFullEmptyAndReuseOfTheFreedSlot) {
  RawClient c(1000, 4);
  ASSERT_TRUE(c.Ready);
  for (char t : {'A', 'B', 'C', 'D'}) ASSERT_TRUE(c.Store(Block(t, 1000))) << t;
  EXPECT_FALSE(c.Store(Block('X', 1000), kNoAnswerMs));  // full: not acknowledged
  EXPECT_EQ(c.Fetch(), Block('A', 1000));
  EXPECT_TRUE(c.Store(Block('E', 1000)));  // into A's slot
  for (char t : {'B', 'C', 'D', 'E'}) EXPECT_EQ(c.Fetch(), Block(t, 1000)) << t;
  EXPECT_EQ(c.Fetch(kNoAnswerMs), std::nullopt);  // empty: not acknowledged
  EXPECT_EQ(c.ReadView(), Block('E', 1000));      // and the view is left as it was
  EXPECT_EQ(c.End(), secOk);
}

TEST(MemoryServer, KeepsOrderOverManyWraps) {
  for (uint32_t capacity : {1u, 3u, 4u}) {
    RawClient c(257, capacity);
    ASSERT_TRUE(c.Ready);
    int stored = 0, fetched = 0;
    auto tag = [](int i) { return static_cast<char>('!' + i % 90); };
    // One store, one fetch, ten times round the ring.
    for (uint32_t i = 0; i < 10 * capacity; ++i) {
      ASSERT_TRUE(c.Store(Block(tag(stored++), 257)));
      ASSERT_EQ(c.Fetch(), Block(tag(fetched++), 257)) << "capacity " << capacity;
    }
    // capacity - 1 ahead, then alternating.
    for (uint32_t i = 0; i + 1 < capacity; ++i) ASSERT_TRUE(c.Store(Block(tag(stored++), 257)));
    for (uint32_t i = 0; i < 10 * capacity; ++i) {
      ASSERT_TRUE(c.Store(Block(tag(stored++), 257)));
      ASSERT_EQ(c.Fetch(), Block(tag(fetched++), 257)) << "capacity " << capacity;
    }
    while (fetched < stored) ASSERT_EQ(c.Fetch(), Block(tag(fetched++), 257));
    EXPECT_EQ(c.End(), secOk);
  }
}

TEST(MemoryServer, ZeroFillsBothViewsBeforeItIsReady) {
  RawClient c(4096, 2, /*fillViews=*/true);
  ASSERT_TRUE(c.Ready);
  const std::string zeros(4096, '\0');
  EXPECT_EQ(c.ReadView(), zeros);
  EXPECT_EQ(c.WriteView(), zeros);
  ASSERT_TRUE(c.Store(Block('Q', 4096)));
  EXPECT_EQ(c.ReadView(), zeros);  // only an acknowledged fetch changes the read view
  EXPECT_EQ(c.Fetch(), Block('Q', 4096));
  EXPECT_EQ(c.End(), secOk);
}

TEST(MemoryServer, CapacityZeroAnswersNothingAndEndsCleanly) {
  RawClient c(64, 0);
  ASSERT_TRUE(c.Ready);
  EXPECT_FALSE(c.Store(Block('A', 64), kNoAnswerMs));
  EXPECT_EQ(c.Fetch(kNoAnswerMs), std::nullopt);
  EXPECT_FALSE(c.Store(Block('B', 64), kNoAnswerMs));
  EXPECT_EQ(c.End(), secOk);
}

TEST(MemoryServer, EndsWithZeroWhileBlocksAreHeld) {
  RawClient c(1 << 20, 4);
  ASSERT_TRUE(c.Ready);
  for (char t : {'A', 'B', 'C'}) ASSERT_TRUE(c.Store(Block(t, 1 << 20)));
  EXPECT_EQ(c.End(), secOk);
  EXPECT_EQ(c.Server.TakeErrorOutput(), "");
}

struct StartFailure {
  const char* Label;
  int Code;
  std::string Message;  // expected within the one line on standard error
};

// Runs stowhold against channel (made by the caller, or none) and checks that it ends with
// failure.Code, one line naming failure.Message, and without signalling "_InitEvent".
void ExpectStartFailure(const StartFailure& failure, const std::vector<std::string>& args,
                        TChannel* ch, std::vector<std::string> env = {}) {
  SCOPED_TRACE(failure.Label);
  platform::TChildProcess server = StartServer(args, std::move(env));
  ASSERT_TRUE(server.WaitFor(kAnswerMs));
  EXPECT_EQ(server.ExitCode(), failure.Code);
  std::string err = server.TakeErrorOutput();
  EXPECT_NE(err.find(failure.Message), std::string::npos) << err;
  ASSERT_FALSE(err.empty());
  EXPECT_EQ(err.find('\n'), err.size() - 1) << "not one line: " << err;
  if (ch) {
    EXPECT_FALSE(ch->InitEvent.Wait(0));
  }
}

TEST(MemoryServer, StartFailuresEndWithTheirOwnCodeAndOneLine) {
  const std::string name = NewChannelName();
  TChannel ch(name, 1 << 20);
  ExpectStartFailure({"no arguments", secUsage, "usage"}, {}, nullptr);
  ExpectStartFailure({"two arguments", secUsage, "usage"}, {name, "64"}, nullptr);
  ExpectStartFailure({"size no number", secBadNumber, "\"abc\""}, {name, "abc", "4"}, &ch);
  ExpectStartFailure({"capacity no number", secBadNumber, "\" \""}, {name, "1048576", " "}, &ch);
  ExpectStartFailure({"negative capacity", secBadNumber, "\"-3\""}, {name, "1048576", "-3"}, &ch);
  ExpectStartFailure({"beyond 32 bits", secBadNumber, "4294967296"}, {name, "4294967296", "1"},
                     &ch);
  ExpectStartFailure({"no such channel", secObjectMissing, name + "1_ReadMutex"},
                     {name + "1", "1048576", "4"}, nullptr);
  ExpectStartFailure({"size differs from the view", secSharedMemory, kNoSharedMemoryText},
                     {name, "2097152", "4"}, &ch);
  ExpectStartFailure({"more than the machine has", secAllocation, "cannot allocate"},
                     {name, "1048576", "4294967295"}, &ch);
  ExpectStartFailure({"client already gone", secClientGone, "client"}, {name, "1048576", "4"}, &ch,
                     {std::string(kClientPidVariable) + "=1"});
  ExpectStartFailure(
      {"size with trailing text is its leading digits", secSharedMemory, kNoSharedMemoryText},
      {name, "1048577xyz", "4"}, &ch);

  // The views are missing while every mutex and event is there: the shared-memory message.
  ::shm_unlink(ObjectName(name, kReadMemorySuffix).c_str());
  ::shm_unlink(ObjectName(name, kWriteMemorySuffix).c_str());
  ExpectStartFailure({"views missing", secSharedMemory, kNoSharedMemoryText},
                     {name, "1048576", "4"}, &ch);
  EXPECT_EQ(std::string(kNoSharedMemoryText), "共有メモリを取得できません");
}

TEST(MemoryServer, ServesOnceItsObjectsAreThereWithSignedZeroAndBlanks) {
  // The numbers are read as the client writes them, with leading blanks and a sign allowed.
  const std::string name = NewChannelName();
  TChannel ch(name, 32);
  platform::TChildProcess server = StartServer({name, "  +32", "-0"});
  ASSERT_TRUE(server.WaitEventOrEnd([&](int ms) { return ch.InitEvent.Wait(ms); }));
  ch.ExitEvent.Signal();
  ASSERT_TRUE(server.WaitFor(kAnswerMs));
  EXPECT_EQ(server.ExitCode(), secOk);
}

}  // namespace
}  // namespace qc::channel
