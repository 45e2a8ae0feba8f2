#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "core/main_thread.h"
#include "core/thread.h"

namespace qc {
namespace {

class MainThreadTest : public ::testing::Test {
 protected:
  void SetUp() override { InitMainThread(); }
};

// A worker that hands a step to the main thread, then ends.
class StepThread : public TThread {
 public:
  ~StepThread() override { Shutdown(); }
  std::atomic<bool> StepRan{false};
  std::thread::id StepThreadId;

 protected:
  void Execute() override {
    Synchronize([this] {
      StepThreadId = std::this_thread::get_id();
      StepRan = true;
    });
    ReturnValue = 7;
  }
};

TEST_F(MainThreadTest, WaitForOnMainThreadRunsStepsOfBlockedWorker) {
  // A plain join here would deadlock: the worker blocks in Synchronize until the main thread
  // runs its step, and the main thread is the one waiting.
  StepThread t;
  std::thread::id terminateThread;
  t.OnTerminate = [&](TThread*) { terminateThread = std::this_thread::get_id(); };
  t.Start();
  EXPECT_EQ(t.WaitFor(), 7);
  EXPECT_TRUE(t.StepRan);
  EXPECT_EQ(t.StepThreadId, std::this_thread::get_id());
  EXPECT_EQ(terminateThread, std::this_thread::get_id());
  EXPECT_TRUE(t.Finished());
}

TEST_F(MainThreadTest, StepExceptionReachesTheWorker) {
  std::string caught;
  std::thread worker([&] {
    try {
      Synchronize([] { throw std::runtime_error("step failed"); });
    } catch (const std::exception& e) {
      caught = e.what();
    }
  });
  std::atomic<bool> done{false};
  std::thread watcher([&] {
    worker.join();
    done = true;
  });
  ServeWhileNot([&] { return done.load(); });
  watcher.join();
  EXPECT_EQ(caught, "step failed");
}

TEST_F(MainThreadTest, StepsOfSeveralWorkersAllRunInOrderPerWorker) {
  constexpr int kWorkers = 4, kSteps = 50;
  std::vector<std::vector<int>> seen(kWorkers);
  std::atomic<int> finished{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      for (int i = 0; i < kSteps; ++i)
        Synchronize([&, w, i] { seen[static_cast<size_t>(w)].push_back(i); });
      ++finished;
    });
  }
  ServeWhileNot([&] { return finished.load() == kWorkers; });
  for (auto& t : workers) t.join();
  for (const auto& v : seen) {
    ASSERT_EQ(v.size(), static_cast<size_t>(kSteps));
    for (int i = 0; i < kSteps; ++i) EXPECT_EQ(v[static_cast<size_t>(i)], i);
  }
}

// A worker that suspends itself after each round until resumed, like an audio sink's worker.
class RoundThread : public TThread {
 public:
  ~RoundThread() override { Shutdown(); }
  std::atomic<int> Rounds{0};

 protected:
  void Execute() override {
    while (!Terminated()) {
      ++Rounds;
      SuspendSelf();
    }
  }
};

TEST_F(MainThreadTest, SuspendedThreadResumesAndEndsOnShutdown) {
  auto t = std::make_unique<RoundThread>();
  EXPECT_TRUE(t->Suspended());  // created suspended
  t->Start();
  ServeWhileNot([&] { return t->Suspended() && t->Rounds == 1; });
  t->Resume();
  ServeWhileNot([&] { return t->Suspended() && t->Rounds == 2; });
  t->SetPriority(1);
  t.reset();  // terminates a suspended thread without hanging
}

TEST_F(MainThreadTest, NeverStartedThreadIsWaitedForAtOnce) {
  RoundThread t;
  EXPECT_EQ(t.WaitFor(), 0);
}

}  // namespace
}  // namespace qc
