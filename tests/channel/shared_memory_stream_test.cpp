// TSharedMemoryStream against the real stowhold: the store/fetch protocol as the engine uses it,
// position clamping and cut reads and writes, failures at creation, and a server or client that
// dies.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include "channel/channel_layout.h"
#include "channel/channel_objects.h"
#include "channel/shared_memory_stream.h"
#include "channel_test_util.h"
#include "platform/posix/process.h"
#include "support/temp_dir.h"

namespace qc {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Runs TSharedMemoryStream against a real or fake stowhold found through test::ServerFolder() or a
// temporary folder. Put and Take move one whole block the way the capture and encode threads do:
// rewind, copy the full block, then ask the server to store it or fetch it. Each test checks the
// TBlockResult codes, BlockCount, how long a refusal or failure takes, and that no named objects
// or child processes are left behind. StopServer freezes the server with SIGSTOP and waits until
// the stop is visible, so that a request is sure to go unanswered; a later SIGCONT lets the late
// answer arrive.
long long MsSince(steady_clock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(steady_clock::now() - start).count();
}

// Each frame can be told apart by its index, held in the first sizeof(int) bytes, by its letter
// and by its last byte. For example, index 27 fills the block with 'b' and ends it with (char)189.
// The size must be at least sizeof(int).
std::string Frame(int index, std::size_t size) {
  std::string f(size, static_cast<char>('a' + index % 26));
  std::memcpy(f.data(), &index, sizeof index);
  f[size - 1] = static_cast<char>(index * 7);
  return f;
}

// Stores one whole block the way the capture thread does.
TBlockResult Put(TSharedMemoryStream& s, const std::string& block) {
  // A previous Write leaves the write position at the last byte, so the position must go back to 0
  // or the copy would be cut short.
  s.SeekWrite(0);
  EXPECT_EQ(s.Write(block.data(), static_cast<int32_t>(block.size())),
            static_cast<int32_t>(block.size()));
  return s.TryStoreBlock();
}

// Fetches one whole block the way the encode thread does; empty when the fetch failed.
std::string Take(TSharedMemoryStream& s, TBlockResult* result = nullptr) {
  TBlockResult r = s.TryFetchBlock();
  if (result) *result = r;
  // An empty string stands for any failed fetch, so comparing the result with a frame also catches
  // a refusal or timeout.
  if (r != TBlockResult::brDone) return {};
  // Size() is the block size given at construction; SetSize cannot change it (see
  // SeekClampsIntoTheBlock).
  std::string block(static_cast<std::size_t>(s.Size()), '\0');
  s.SeekRead(0);
  EXPECT_EQ(s.Read(block.data(), static_cast<int32_t>(block.size())),
            static_cast<int32_t>(block.size()));
  return block;
}

bool NoChildLeft() {
  int status = 0;
  // With WNOHANG, waitpid returns 0 for a running child and reaps a zombie, so only -1 with ECHILD
  // proves that no child exists at all.
  return ::waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD;
}

TEST(SharedMemoryStream, CapacityThreeRefusesAtOnceWhenFullOrEmpty) {
  const std::string name = channel::NewChannelName();
  TSharedMemoryStream s(name, 1000, 3, kServerFileName, test::ServerFolder());
  EXPECT_TRUE(s.ServerAlive());
  EXPECT_EQ(s.ServerEndedMessage(), "");
  EXPECT_EQ(s.BlockCapacity(), 3);
  // The channel's names are unlinked once the server is ready, so nothing lingers if the test
  // process dies.
  EXPECT_TRUE(test::ObjectsOf(name).empty()) << "names stay once the server is ready";

  for (int i = 0; i < 3; ++i) ASSERT_EQ(Put(s, Frame(i, 1000)), TBlockResult::brDone) << i;
  EXPECT_EQ(s.BlockCount(), 3);
  auto start = steady_clock::now();
  EXPECT_EQ(Put(s, Frame(3, 1000)), TBlockResult::brRefused);
  EXPECT_FALSE(s.StoreBlock());
  // A full ring is refused from the local count, so the refusal takes far less than any
  // acknowledgement wait.
  EXPECT_LT(MsSince(start), 500) << "a full store must be refused without asking the server";
  EXPECT_EQ(s.BlockCount(), 3);

  for (int i = 0; i < 3; ++i) EXPECT_EQ(Take(s), Frame(i, 1000)) << i;
  EXPECT_EQ(s.BlockCount(), 0);
  start = steady_clock::now();
  EXPECT_EQ(s.TryFetchBlock(), TBlockResult::brRefused);
  EXPECT_FALSE(s.FetchBlock());
  EXPECT_LT(MsSince(start), 500);
}

// Capacity 4 and 600 blocks take the ring round 150 times. The odd 4099-byte size catches any copy
// that assumes aligned lengths.
TEST(SharedMemoryStream, WriterAndReaderThreadsKeepTheOrderOverManyWraps) {
  constexpr int kBlocks = 600;
  constexpr std::size_t kBytes = 4099;
  TSharedMemoryStream s(channel::NewChannelName(), kBytes, 4, kServerFileName,
                        test::ServerFolder());
  std::atomic<bool> failed{false};
  std::thread writer([&] {
    for (int i = 0; i < kBlocks && !failed; ++i) {
      for (;;) {
        TBlockResult r = Put(s, Frame(i, kBytes));
        if (r == TBlockResult::brDone) break;
        // Anything other than a refusal, such as a timeout or a dead server, stops both loops
        // through failed.
        if (r != TBlockResult::brRefused) {
          failed = true;
          ADD_FAILURE() << "store " << i;
          return;
        }
        std::this_thread::yield();
      }
    }
  });
  int received = 0;
  while (received < kBlocks && !failed) {
    TBlockResult r;
    std::string block = Take(s, &r);
    if (r == TBlockResult::brRefused) {
      std::this_thread::yield();
      continue;
    }
    ASSERT_EQ(r, TBlockResult::brDone);
    ASSERT_EQ(block, Frame(received, kBytes)) << "block " << received;
    ++received;
  }
  writer.join();
  EXPECT_EQ(received, kBlocks);
  EXPECT_EQ(s.BlockCount(), 0);
}

TEST(SharedMemoryStream, SeekClampsIntoTheBlock) {
  constexpr int64_t kBytes = 100;
  TSharedMemoryStream s(channel::NewChannelName(), kBytes, 1, kServerFileName,
                        test::ServerFolder());
  struct Case {
    int64_t Offset, Expected;
  } cases[] = {{0, 0},    {37, 37},   {99, 99},    {-5, 5},         {100, 99},      {1000, 99},
               {-99, 99}, {-100, 99}, {-1000, 99}, {INT64_MIN, 99}, {INT64_MAX, 99}};
  for (const Case& c : cases) {
    s.SeekWrite(c.Offset);
    EXPECT_EQ(s.WritePosition(), c.Expected) << c.Offset;
    // Moving Position far away first shows that SeekRead also sets Position to the clamped read
    // offset.
    s.SetPosition(12345);
    s.SeekRead(c.Offset);
    EXPECT_EQ(s.ReadPosition(), c.Expected) << c.Offset;
    EXPECT_EQ(s.Position(), c.Expected) << c.Offset;
  }
  // Position and Seek belong to the stream alone.
  s.SeekWrite(10);
  s.SeekRead(20);
  s.SetPosition(50);
  // Seek starts from Position (50), so soCurrent +5 gives 55. soEnd -1 counts from Size 100 and
  // gives 99.
  EXPECT_EQ(s.Seek(5, TSeekOrigin::soCurrent), 55);
  EXPECT_EQ(s.Seek(-1, TSeekOrigin::soEnd), 99);
  EXPECT_EQ(s.Seek(3, TSeekOrigin::soBeginning), 3);
  s.SetSize(5);
  // SetSize is ignored and Seek leaves the write and read positions alone.
  EXPECT_EQ(s.Size(), 100);
  EXPECT_EQ(s.WritePosition(), 10);
  EXPECT_EQ(s.ReadPosition(), 20);
}

TEST(SharedMemoryStream, WritesAndReadsAreCutAtTheBlockEnd) {
  constexpr int32_t kBytes = 64;
  TSharedMemoryStream s(channel::NewChannelName(), kBytes, 2, kServerFileName,
                        test::ServerFolder());
  std::string full(kBytes, 'x');
  for (int i = 0; i < kBytes; ++i) full[i] = static_cast<char>('A' + i % 26);

  s.SeekWrite(0);
  EXPECT_EQ(s.Write(full.data(), kBytes), kBytes);
  // The write position stops on the last byte, whereas the read position can reach the end (see
  // below).
  EXPECT_EQ(s.WritePosition(), kBytes - 1);  // the last byte, not the end
  const char tail[10] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
  s.SeekWrite(kBytes - 4);
  // Only the 4 bytes from offset 60 to 63 fit, so just "0123" is written.
  EXPECT_EQ(s.Write(tail, 10), 4);
  EXPECT_EQ(s.WritePosition(), kBytes - 1);
  EXPECT_EQ(s.Write(tail, -1), 0);
  s.SeekWrite(0);
  EXPECT_EQ(s.Write(tail, 0), 0);
  EXPECT_EQ(s.WritePosition(), 0);
  s.SeekWrite(3);
  EXPECT_EQ(s.Write(tail, 2), 2);
  EXPECT_EQ(s.WritePosition(), 5);
  ASSERT_TRUE(s.StoreBlock());

  // Expected block: the full pattern with "0123" at offsets 60..63 and "01" at offsets 3..4 from
  // the later write.
  std::string expected = full;
  expected.replace(kBytes - 4, 4, "0123");
  expected.replace(3, 2, "01");
  ASSERT_TRUE(s.FetchBlock());
  s.SeekRead(kBytes - 30);
  char buf[100];
  // Starting at offset 34, a 100-byte read returns only the 30 bytes left.
  EXPECT_EQ(s.Read(buf, 100), 30);
  EXPECT_EQ(std::string(buf, 30), expected.substr(kBytes - 30));
  EXPECT_EQ(s.ReadPosition(), kBytes);
  EXPECT_EQ(s.Position(), kBytes);
  EXPECT_EQ(s.Read(buf, 100), 0);  // the whole block has been read
  s.SeekRead(0);
  EXPECT_EQ(s.Read(buf, -3), 0);
  EXPECT_EQ(s.Read(buf, 10), 10);
  EXPECT_EQ(s.Read(buf + 10, 100), kBytes - 10);
  EXPECT_EQ(std::string(buf, kBytes), expected);
  // Memory() exposes the read view in place, holding the block that was just fetched.
  EXPECT_EQ(std::memcmp(s.Memory(), expected.data(), kBytes), 0);
}

TEST(SharedMemoryStream, ReadViewIsZeroBeforeTheFirstFetch) {
  TSharedMemoryStream s(channel::NewChannelName(), 512, 2, kServerFileName, test::ServerFolder());
  ASSERT_EQ(Put(s, Frame(1, 512)), TBlockResult::brDone);
  std::string view(512, 'x');
  s.SeekRead(0);
  ASSERT_EQ(s.Read(view.data(), 512), 512);
  // A store fills only the write view, so before any fetch the read view stays as the server
  // zero-filled it.
  EXPECT_EQ(view, std::string(512, '\0'));
}

TEST(SharedMemoryStream, MissingParametersComeFromTheCommandLine) {
  // This test program's third argument is no integer (or absent): the conversion error, and
  // nothing made.
  EXPECT_THROW(
      TSharedMemoryStream(channel::NewChannelName(), 64, 0, kServerFileName, test::ServerFolder()),
      EConvertError);
  EXPECT_THROW(
      TSharedMemoryStream(channel::NewChannelName(), 0, 1, kServerFileName, test::ServerFolder()),
      EConvertError);
  const std::string name = channel::NewChannelName();
  try {
    // A negative size gets as far as opening the mapping and fails there with the named-object
    // message.
    TSharedMemoryStream s(name, -64, 1, kServerFileName, test::ServerFolder());
    ADD_FAILURE() << "negative block size accepted";
  } catch (const EFMCreateError& e) {
    EXPECT_EQ(std::string(e.what()), "Could not open file-mapping object named \"" + name + "\"");
  }
  // NoChildLeft shows that no server was spawned, or that any spawned server was reaped, before
  // the throw.
  EXPECT_TRUE(NoChildLeft());
}

TEST(SharedMemoryStream, MissingServerFileStartsNothingAndLeavesNothing) {
  test::TempDir empty;
  const std::string name = channel::NewChannelName();
  try {
    // The folder is empty, so lookup fails with EFilerError before any named object is made.
    TSharedMemoryStream s(name, 64, 2, kServerFileName, empty.Path().string());
    ADD_FAILURE() << "no exception";
  } catch (const EFilerError& e) {
    EXPECT_EQ(std::string(e.what()), "stowholdが見つかりません。");
  }
  EXPECT_TRUE(test::ObjectsOf(name).empty());
  EXPECT_TRUE(NoChildLeft());
  // The current folder is never searched, even when the server is there.
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  // The server is placed in the current directory to show that lookup uses only the given folder.
  ASSERT_EQ(::chdir(test::ServerFolder().c_str()), 0);
  EXPECT_THROW(
      TSharedMemoryStream(channel::NewChannelName(), 64, 2, kServerFileName, empty.Path().string()),
      EFilerError);
  ASSERT_EQ(::chdir(cwd), 0);
}

TEST(SharedMemoryStream, ServerThatEndsBeforeItIsReadyRaisesWithItsMessage) {
  test::TempDir dir;
  const std::string fake = dir.File("stowhold");
  // The script stands in for stowhold. It echoes its third argument, the capacity (5 here), to
  // standard error and exits with code 9.
  test::WriteFileBytes(fake, "#!/bin/sh\necho \"no room for $3 blocks\" >&2\nexit 9\n");
  ASSERT_EQ(::chmod(fake.c_str(), 0700), 0);
  const std::string name = channel::NewChannelName();
  auto start = steady_clock::now();
  try {
    TSharedMemoryStream s(name, 64, 5, kServerFileName, dir.Path().string());
    ADD_FAILURE() << "no exception";
  } catch (const EFMappingError& e) {
    EXPECT_EQ(e.ServerExitCode(), 9);
    EXPECT_EQ(e.ServerMessage(), "no room for 5 blocks");
    // The server's stderr line is carried into the exception text as well as into ServerMessage.
    EXPECT_NE(std::string(e.what()).find("no room for 5 blocks"), std::string::npos) << e.what();
  }
  // Ending before signalling ready is noticed when the process ends, without waiting out the full
  // init timeout.
  EXPECT_LT(MsSince(start), 5000);
  EXPECT_TRUE(test::ObjectsOf(name).empty());
  EXPECT_TRUE(NoChildLeft());

  // The real server, asked for more than the machine has.
  try {
    // INT32_MAX blocks of 1 MiB each makes the real server fail its allocation and report
    // secAllocation.
    TSharedMemoryStream s(channel::NewChannelName(), 1 << 20, INT32_MAX, kServerFileName,
                          test::ServerFolder());
    ADD_FAILURE() << "no exception";
  } catch (const EFMappingError& e) {
    EXPECT_EQ(e.ServerExitCode(), channel::secAllocation);
    EXPECT_NE(e.ServerMessage().find("cannot allocate"), std::string::npos) << e.ServerMessage();
  }
  EXPECT_TRUE(NoChildLeft());
}

TEST(SharedMemoryStream, ServerThatCannotBeStartedFailsEveryRequestAtOnce) {
  test::TempDir dir;
  const std::string notProgram = dir.File("stowhold");
  test::WriteFileBytes(notProgram, "not a program");
  // Mode 0600 means the file cannot be executed, so spawning it fails.
  ASSERT_EQ(::chmod(notProgram.c_str(), 0600), 0);
  // This does not throw; the stream is built with no server (pid 0), and ServerEndedMessage says
  // why.
  TSharedMemoryStream s(channel::NewChannelName(), 64, 2, kServerFileName, dir.Path().string());
  EXPECT_EQ(s.ServerProcessId(), 0);
  EXPECT_FALSE(s.ServerAlive());
  EXPECT_NE(s.ServerEndedMessage(), "");
  auto start = steady_clock::now();
  // With no server, a store fails at once as brServerGone and is not counted.
  EXPECT_EQ(s.TryStoreBlock(), TBlockResult::brServerGone);
  EXPECT_LT(MsSince(start), 500);
  EXPECT_EQ(s.BlockCount(), 0);
}

TEST(SharedMemoryStream, KilledServerFailsStoresAndFetchesAtOnce) {
  TSharedMemoryStream s(channel::NewChannelName(), 4096, 4, kServerFileName, test::ServerFolder());
  ASSERT_EQ(Put(s, Frame(0, 4096)), TBlockResult::brDone);
  ASSERT_EQ(Put(s, Frame(1, 4096)), TBlockResult::brDone);
  ASSERT_EQ(Take(s), Frame(0, 4096));

  ::kill(s.ServerProcessId(), SIGKILL);
  // Poll for up to 2 s until the stream notices the death.
  for (int i = 0; i < 200 && s.ServerAlive(); ++i) std::this_thread::sleep_for(milliseconds(10));
  ASSERT_FALSE(s.ServerAlive());
  EXPECT_NE(s.ServerEndedMessage().find("signal 9"), std::string::npos) << s.ServerEndedMessage();

  auto start = steady_clock::now();
  EXPECT_EQ(Put(s, Frame(2, 4096)), TBlockResult::brServerGone);
  TBlockResult r;
  EXPECT_EQ(Take(s, &r), "");  // no stale frame handed out as a new one
  EXPECT_EQ(r, TBlockResult::brServerGone);
  EXPECT_LT(MsSince(start), 500);
  // The unfetched block 1 is still counted, since nothing was fetched after the kill.
  EXPECT_EQ(s.BlockCount(), 1);
  // The destructor returns: the server is gone, not waited for forever.
}

// Stops the server and returns once every one of its threads has stopped.
void StopServer(pid_t server) {
  ::kill(server, SIGSTOP);
  // si_pid is reset before each try because a WNOHANG waitid with nothing to report returns 0 and
  // leaves it at 0.
  siginfo_t info{};
  // Poll for up to 2500 × 2 ms = 5 s.
  for (int i = 0; i < 2500; ++i) {
    info.si_pid = 0;
    // WNOWAIT leaves the stop state in place for later waits. waitid reports only on the caller's
    // own children, so this relies on the stream having spawned the server from this process.
    if (::waitid(P_PID, static_cast<id_t>(server), &info, WSTOPPED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == server)
      return;
    std::this_thread::sleep_for(milliseconds(2));
  }
  ADD_FAILURE() << "server did not stop";
}

TEST(SharedMemoryStream, ServerDyingDuringARequestEndsTheWaitEarly) {
  TSharedMemoryStream s(channel::NewChannelName(), 4096, 4, kServerFileName, test::ServerFolder());
  ASSERT_EQ(Put(s, Frame(0, 4096)), TBlockResult::brDone);
  const pid_t server = s.ServerProcessId();
  StopServer(server);  // a request now goes unanswered
  auto start = steady_clock::now();
  // The fetch runs on another thread so that the server can be killed while the request is
  // waiting.
  auto fetch = std::async(std::launch::async, [&] { return s.TryFetchBlock(); });
  std::this_thread::sleep_for(milliseconds(50));
  ::kill(server, SIGKILL);
  EXPECT_EQ(fetch.get(), TBlockResult::brServerGone);
  // Finishing under 900 ms shows that the wait ended on the server's death rather than on its
  // timeout.
  EXPECT_LT(MsSince(start), 900) << "waited out the full acknowledgement time";
  EXPECT_EQ(s.BlockCount(), 1);
}

// A request answered after the client gave up on it: the late answer is taken for that request
// only, and nothing the client was told is stored goes missing.
TEST(SharedMemoryStream, LateAnswersNeverAnswerALaterRequest) {
  constexpr std::size_t kBytes = 4096;
  TSharedMemoryStream s(channel::NewChannelName(), kBytes, 4, kServerFileName,
                        test::ServerFolder());
  const pid_t server = s.ServerProcessId();

  // A fetch times out; the server answers it once continued.
  ASSERT_EQ(Put(s, Frame(1, kBytes)), TBlockResult::brDone);
  StopServer(server);
  TBlockResult r;
  EXPECT_EQ(Take(s, &r), "");
  // The fetch gives up while the server is frozen, but its request is still pending.
  EXPECT_EQ(r, TBlockResult::brTimedOut);
  ::kill(server, SIGCONT);
  ASSERT_EQ(Put(s, Frame(2, kBytes)), TBlockResult::brDone);
  // The fetch the server answers after continuing counts for the earlier request, so it returns
  // block 1.
  EXPECT_EQ(Take(s, &r), Frame(1, kBytes));  // the late answer, taken as block 1, not 2
  EXPECT_EQ(Take(s, &r), Frame(2, kBytes));  // and block 2 is still there
  EXPECT_EQ(r, TBlockResult::brDone);
  EXPECT_EQ(s.BlockCount(), 0);

  // A store times out; the next block's write withdraws it unless it was stored meanwhile. Either
  // way the count says what the server holds, and each block comes out once, in order.
  StopServer(server);
  EXPECT_EQ(Put(s, Frame(3, kBytes)), TBlockResult::brTimedOut);
  ::kill(server, SIGCONT);
  ASSERT_EQ(Put(s, Frame(4, kBytes)), TBlockResult::brDone);
  // Block 3's store may or may not be answered before block 4's write withdraws it, so 1 or 2
  // blocks are held.
  const int32_t held = s.BlockCount();
  ASSERT_TRUE(held == 1 || held == 2) << held;
  if (held == 2) {
    EXPECT_EQ(Take(s), Frame(3, kBytes));
  }
  EXPECT_EQ(Take(s), Frame(4, kBytes));
  EXPECT_EQ(s.TryFetchBlock(), TBlockResult::brRefused);

  // Withdrawn while the server is still stopped: only the new block is stored.
  StopServer(server);
  EXPECT_EQ(Put(s, Frame(5, kBytes)), TBlockResult::brTimedOut);
  // Writing the view again while block 5's store is unanswered withdraws that store.
  s.SeekWrite(0);
  const std::string six = Frame(6, kBytes);
  EXPECT_EQ(s.Write(six.data(), static_cast<int32_t>(kBytes)), static_cast<int32_t>(kBytes));
  ::kill(server, SIGCONT);
  // Only block 6 goes into the ring.
  EXPECT_EQ(s.TryStoreBlock(), TBlockResult::brDone);
  EXPECT_EQ(s.BlockCount(), 1);
  EXPECT_EQ(Take(s), six);
}

// A recording in miniature: a paced writer and a slow reader on their own threads, and the server
// stopped for 1.5 s in the middle. Every block that comes out is whole, they come in the order
// written, and every store that was acknowledged comes out.
TEST(SharedMemoryStream, ServerStoppedMidRecordingKeepsEveryBlockWholeAndInOrder) {
  constexpr std::size_t kBytes = 1 << 20;
  TSharedMemoryStream s(channel::NewChannelName(), kBytes, 16, kServerFileName,
                        test::ServerFolder());
  const pid_t server = s.ServerProcessId();
  // Every 32-bit word of block k is k × 2654435761 mod 2^32, so a mix of two blocks shows up as
  // unequal words.
  auto block = [&](uint32_t k) { return std::vector<uint32_t>(kBytes / 4, k * 2654435761u); };
  std::atomic<bool> stop{false};
  std::atomic<bool> writerDone{false};
  std::atomic<int> fetchedCount{0};
  std::vector<uint32_t> acknowledged;
  std::thread writer([&] {
    for (uint32_t k = 1; !stop; ++k) {
      const auto b = block(k);
      s.SeekWrite(0);
      s.Write(b.data(), static_cast<int32_t>(kBytes));
      const TBlockResult r = s.TryStoreBlock();
      if (r == TBlockResult::brDone) acknowledged.push_back(k);
      // 20 ms per block is about 50 blocks per second.
      std::this_thread::sleep_for(milliseconds(20));  // the capture's pace
    }
    writerDone = true;
  });
  std::vector<uint32_t> fetched;
  std::vector<std::string> faults;
  std::thread reader([&] {
    // The reader keeps draining after the writer stops, until the ring is empty.
    while (!writerDone || s.BlockCount() > 0) {
      const TBlockResult r = s.TryFetchBlock();
      if (r != TBlockResult::brDone) {
        std::this_thread::sleep_for(milliseconds(5));
        continue;
      }
      // Read the view in place, twice with a pause, as a slow encoder would.
      const auto* words = reinterpret_cast<const uint32_t*>(s.Memory());
      const uint32_t first = words[0];
      std::this_thread::sleep_for(milliseconds(10));
      bool whole = true;
      for (std::size_t i = 0; i < kBytes / 4; ++i) whole = whole && words[i] == first;
      if (!whole) faults.push_back("block after " + std::to_string(fetched.size()) + " is mixed");
      fetched.push_back(first);
      ++fetchedCount;
    }
  });
  auto waitFor = [&](int count) {
    // Wait up to 15 s for the reader to reach the count.
    for (int i = 0; i < 1500 && fetchedCount < count; ++i)
      std::this_thread::sleep_for(milliseconds(10));
    EXPECT_GE(fetchedCount, count);
  };
  waitFor(20);
  StopServer(server);
  std::this_thread::sleep_for(milliseconds(1500));
  ::kill(server, SIGCONT);
  waitFor(fetchedCount + 20);
  stop = true;
  writer.join();
  reader.join();

  EXPECT_TRUE(faults.empty()) << faults.front();
  // Blocks are told apart by their first word; map them back to their numbers.
  std::vector<uint32_t> numbers;
  for (uint32_t word : fetched)
    numbers.push_back(word * 244002641u);  // inverse of 2654435761 mod 2^32
  for (std::size_t i = 1; i < numbers.size(); ++i)
    ASSERT_LT(numbers[i - 1], numbers[i]) << "out of order or repeated at " << i;
  // The writer's list is read only after join, so the threads never touch it at the same time.
  for (uint32_t k : acknowledged)
    EXPECT_TRUE(std::binary_search(numbers.begin(), numbers.end(), k))
        << "acknowledged block " << k << " lost";
  EXPECT_EQ(s.BlockCount(), 0);
}

TEST(SharedMemoryStream, ServerEndsWhenItsClientIsKilled) {
  // Orphans come to us instead of init, so the server can be waited for.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  test::TempDir dir;
  const std::string report = dir.File("report");
  platform::TChildProcess client = platform::TChildProcess::Spawn(
      QC_CLIENT_HELPER, {QC_CLIENT_HELPER, test::ServerFolder(), report});
  std::ifstream in;
  // The helper writes the server pid and channel name to the report file. Poll for up to 10 s,
  // failing early if the helper dies.
  for (int i = 0; i < 1000 && !in.is_open(); ++i) {
    ASSERT_FALSE(client.HasEnded()) << "client helper failed";
    std::this_thread::sleep_for(milliseconds(10));
    in.open(report);
  }
  ASSERT_TRUE(in.is_open());
  pid_t server = 0;
  std::string name;
  in >> server >> name;
  ASSERT_GT(server, 0);
  // The names were already unlinked while the client was alive.
  EXPECT_TRUE(test::ObjectsOf(name).empty());

  client.Kill(SIGKILL);
  client.Wait();
  int status = 0;
  pid_t r = 0;
  for (int i = 0; i < 500 && r == 0; ++i) {
    r = ::waitpid(server, &status, WNOHANG);
    if (r == 0) std::this_thread::sleep_for(milliseconds(10));
  }
  ASSERT_EQ(r, server) << "the server outlived its client";
  // The server ended on a signal after its client was killed, rather than staying alive.
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_TRUE(test::ObjectsOf(name).empty());
}

TEST(SharedMemoryStream, DestroyEndsTheServerAndLeavesNothing) {
  const std::string name = channel::NewChannelName();
  pid_t server = 0;
  {
    TSharedMemoryStream s(name, 1 << 16, 8, kServerFileName, test::ServerFolder());
    server = s.ServerProcessId();
    ASSERT_GT(server, 0);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(Put(s, Frame(i, 1 << 16)), TBlockResult::brDone);
  }
  // kill(pid, 0) fails once the pid no longer exists, which means the destructor both ended and
  // reaped the server.
  EXPECT_NE(::kill(server, 0), 0);  // ended and reaped
  EXPECT_TRUE(NoChildLeft());
  EXPECT_TRUE(test::ObjectsOf(name).empty());
}

}  // namespace
}  // namespace qc
