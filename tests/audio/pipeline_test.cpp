// The pipeline's rules: starting and stopping a sink, progress, failures, events on the main
// thread, looping sources.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "audio/au_classes.h"
#include "audio/au_test_source.h"
#include "core/main_thread.h"

namespace qc {
namespace {

using test::PumpFor;
using test::PumpUntil;
using test::TMemorySource;
using namespace std::chrono_literals;

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new test::MainThreadEnvironment);

// A sink that reads blocks and keeps them, with hooks for failing and stopping itself.
class TCollectSink : public TAuOutput {
 public:
  // Stops the worker while Got and the counters still exist; the base destructor runs only after
  // these members are destroyed, and the worker's OutputStep uses them.
  ~TCollectSink() override { ShutdownOutput(); }

  std::vector<uint8_t> Got;
  std::string FailPrepare;  // message to raise in PrepareOutput
  // With Ask 300 and StopAfter 3500 the run ends after the block that brings Got to 3600.
  size_t StopAfter = 0;     // OutputStep returns false once this many bytes arrived
  uint32_t Ask = 1000;
  std::atomic<int> Prepares{0};
  std::atomic<int> Finishes{0};
  std::atomic<int> Steps{0};

 protected:
  void PrepareOutput() override {
    ++Prepares;
    // The source is opened before the failure is raised, so the failure test can check that a run
    // which opened its source also stops it, even though FinishOutput is never called.
    OpenSource();
    if (!FailPrepare.empty()) throw EAuException(FailPrepare);
  }
  bool OutputStep(bool abort) override {
    // Returning true keeps the run going without reading while output is not allowed.
    if (!OutputAllowed) return true;
    // An abort request ends the run; returning false means "no more steps".
    if (abort) return false;
    ++Steps;
    uint8_t* buffer = nullptr;
    uint32_t bytes = Ask;
    Input()->NextBlock(buffer, bytes);
    // A zero-byte block means the source is exhausted and ends the run.
    if (bytes == 0) return false;
    Got.insert(Got.end(), buffer, buffer + bytes);
    return StopAfter == 0 || Got.size() < StopAfter;
  }
  void FinishOutput() override {
    ++Finishes;
    CloseSource();
  }
};

std::vector<uint8_t> Counting(size_t n) {
  std::vector<uint8_t> v(n);
  // The i / 256 term shifts each 256-byte stretch, so byte 256 is 1 rather than 0 and a block
  // copied from the wrong place does not match by accident.
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + i / 256);
  return v;
}

TEST(AudioPipeline, StartRefusesWithoutInputAndWhileRunning) {
  TCollectSink sink;
  try {
    sink.StartOutput();
    FAIL() << "started without input";
  } catch (const EAuException& e) {
    // A start without input throws synchronously, and no PrepareOutput runs.
    EXPECT_STREQ(e.what(), "Input is not assigned");
  }
  PumpFor(50ms);
  EXPECT_FALSE(sink.IsRunning());
  EXPECT_EQ(sink.Prepares.load(), 0);

  TMemorySource source({}, 16, 2, 44100);
  source.Endless = true;
  // An endless, slowed source keeps the run alive long enough for the second start to meet it
  // busy.
  source.BlockDelayMs = 2;
  sink.SetInput(&source);
  sink.StartOutput();
  ASSERT_TRUE(PumpUntil([&] { return sink.IsRunning() && sink.Steps > 0; }));
  try {
    sink.StartOutput();
    FAIL() << "started twice";
  } catch (const EAuException& e) {
    EXPECT_STREQ(e.what(), "Component is Busy");
  }
  sink.StopOutput(false);
  EXPECT_FALSE(sink.IsRunning());
  EXPECT_EQ(sink.Finishes.load(), 1);
}

TEST(AudioPipeline, StepSleepKeepsValuesUpTo100) {
  TCollectSink sink;
  EXPECT_EQ(sink.StepSleep(), 0);
  sink.SetStepSleep(40);
  EXPECT_EQ(sink.StepSleep(), 40);
  sink.SetStepSleep(101);
  // A value above 100 is ignored and the old 40 stays.
  EXPECT_EQ(sink.StepSleep(), 40);
  sink.SetStepSleep(100);
  EXPECT_EQ(sink.StepSleep(), 100);
}

TEST(AudioPipeline, SynchronousStopDeliversNoDoneAndNoQueuedProgress) {
  TMemorySource source({}, 16, 2, 44100);
  source.Endless = true;
  source.Declared = -1;
  source.BlockDelayMs = 1;
  TCollectSink sink;
  sink.SetInput(&source);
  std::atomic<int> done{0}, progress{0};
  sink.OnDone = [&](TAuComponent*) { ++done; };
  sink.OnProgress = [&](TAuComponent* s) {
    EXPECT_EQ(s, &sink);
    EXPECT_TRUE(IsMainThread());
    ++progress;
  };
  sink.StartOutput();
  // The open-ended source reports -1 throughout; the change from 0 to -1 is one event.
  ASSERT_TRUE(PumpUntil([&] { return progress > 0; }));
  EXPECT_EQ(sink.ProgressPercent(), -1);
  sink.StopOutput(false);
  EXPECT_FALSE(sink.IsRunning());
  EXPECT_EQ(sink.Finishes.load(), 1);
  EXPECT_EQ(source.Stops.load(), 1);
  int progressAtStop = progress;
  // Pumping events for a while after the stop shows that no queued Done or progress event arrives
  // from the stopped run.
  PumpFor(300ms);
  EXPECT_EQ(done.load(), 0);
  EXPECT_EQ(progress.load(), progressAtStop);

  // The next run reports its end as usual.
  sink.StartOutput();
  // Even a run stopped at once, asynchronously, delivers its Done.
  sink.StopOutput(true);
  ASSERT_TRUE(PumpUntil([&] { return done > 0; }));
  EXPECT_EQ(done.load(), 1);
}

TEST(AudioPipeline, AsynchronousStopReturnsAtOnceAndDoneFollowsWhenIdle) {
  TMemorySource source({}, 16, 2, 44100);
  source.Endless = true;
  source.BlockDelayMs = 20;
  TCollectSink sink;
  sink.SetInput(&source);
  std::atomic<int> done{0};
  bool runningAtDone = true;
  sink.OnDone = [&](TAuComponent*) {
    ++done;
    runningAtDone = sink.IsRunning();
  };
  sink.StartOutput();
  ASSERT_TRUE(PumpUntil([&] { return sink.Steps > 0; }));
  auto t0 = std::chrono::steady_clock::now();
  sink.StopOutput(true);
  // Under 15 ms against the source's 20 ms per block shows the asynchronous stop does not wait for
  // the block in progress.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 15ms);
  ASSERT_TRUE(PumpUntil([&] { return done > 0; }));
  EXPECT_FALSE(runningAtDone);
  EXPECT_EQ(sink.Finishes.load(), 1);
  PumpFor(100ms);
  EXPECT_EQ(done.load(), 1);
}

TEST(AudioPipeline, StopOnIdleSinkReturnsAtOnce) {
  TCollectSink sink;
  auto t0 = std::chrono::steady_clock::now();
  sink.StopOutput(false);
  sink.StopOutput(true);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 50ms);
  // A stop while idle does not end the next run early.
  TMemorySource source(Counting(5000), 16, 2, 44100);
  sink.SetInput(&source);
  std::atomic<int> done{0};
  sink.OnDone = [&](TAuComponent*) { ++done; };
  sink.StartOutput();
  ASSERT_TRUE(PumpUntil([&] { return done > 0; }));
  EXPECT_EQ(sink.Got.size(), 5000u);
}

TEST(AudioPipeline, DoneRunsOnceTheWorkerIsIdleSoTheHandlerMayRestart) {
  TMemorySource source(Counting(3000), 16, 2, 44100);
  TCollectSink sink;
  sink.SetInput(&source);
  // A plain int is enough because OnDone runs on the thread that pumps events, which is also this
  // test's thread.
  int done = 0;
  sink.OnDone = [&](TAuComponent*) {
    if (++done < 3) sink.StartOutput();  // would raise "Component is Busy" if not idle
  };
  sink.StartOutput();
  ASSERT_TRUE(PumpUntil([&] { return done == 3; }));
  // Three runs of the 3000-byte source: 9000 bytes, with one start and one stop of the source per
  // run.
  EXPECT_EQ(sink.Got.size(), 9000u);
  EXPECT_EQ(source.Starts.load(), 3);
  EXPECT_EQ(source.Stops.load(), 3);
}

TEST(AudioPipeline, ProgressValues) {
  TCollectSink sink;
  EXPECT_EQ(sink.ProgressPercent(), 0);  // no input

  TMemorySource source(Counting(20000), 16, 2, 44100);
  sink.SetInput(&source);
  struct Case {
    int64_t Delivered, Total;
    int32_t Want;
  } cases[] = {
      {0, -1, -1}, {500, -1, -1}, {0, 0, 0},   {10, 0, 0},      {1, 200, 0},
      {3, 200, 2}, {5, 200, 2},   {7, 200, 4}, {199, 200, 100}, {200, 200, 100},
      {1, 3, 33},  {2, 3, 67},    {1, 8, 12},  {3, 8, 38},
  };
  // An unknown total gives −1 and a zero total gives 0; otherwise the percentage is rounded half
  // to even: 3/200 = 1.5 gives 2, 5/200 = 2.5 gives 2, 7/200 = 3.5 gives 4, 1/8 = 12.5 gives 12,
  // and 199/200 = 99.5 gives 100.
  for (const auto& c : cases) {
    source.SetCounts(c.Delivered, c.Total);
    EXPECT_EQ(sink.ProgressPercent(), c.Want) << c.Delivered << "/" << c.Total;
  }

  // A run of a known-size source ends at 100, with progress events on the way.
  std::atomic<int> done{0}, progress{0};
  sink.OnProgress = [&](TAuComponent*) { ++progress; };
  sink.OnDone = [&](TAuComponent*) { ++done; };
  sink.StartOutput();
  ASSERT_TRUE(PumpUntil([&] { return done > 0; }));
  EXPECT_EQ(sink.ProgressPercent(), 100);
  EXPECT_GT(progress.load(), 0);

  // An empty known-size source stays at 0.
  TMemorySource empty({}, 16, 2, 44100);
  sink.SetInput(&empty);
  sink.StartOutput();
  ASSERT_TRUE(PumpUntil([&] { return done > 1; }));
  // A known total of 0 bytes keeps the percentage at 0 rather than reaching 100.
  EXPECT_EQ(sink.ProgressPercent(), 0);
}

TEST(AudioPipeline, FailureInPrepareGivesThreadExceptionThenDone) {
  TMemorySource source(Counting(4000), 16, 2, 44100);
  TCollectSink sink;
  sink.SetInput(&source);
  sink.FailPrepare = "cannot prepare";
  // The order vector records the events in the order they arrive, to show that the exception
  // report comes before Done.
  std::vector<std::string> order;
  sink.OnThreadException = [&](TAuComponent* s) {
    EXPECT_EQ(s, &sink);
    order.push_back("exception:" + sink.GetFailureText());
    // The worker is already idle when the exception handler runs.
    EXPECT_FALSE(sink.IsRunning());
  };
  sink.OnDone = [&](TAuComponent*) { order.push_back("done"); };
  sink.StartOutput();
  ASSERT_TRUE(PumpUntil([&] { return order.size() == 2; }));
  EXPECT_EQ(order[0], "exception:cannot prepare");
  EXPECT_EQ(order[1], "done");
  EXPECT_EQ(sink.GetFailureText(), "cannot prepare");
  // FinishOutput is not called after a failing PrepareOutput.
  EXPECT_EQ(sink.Finishes.load(), 0);
  // The source the run opened is stopped again.
  EXPECT_EQ(source.Starts.load(), 1);
  EXPECT_EQ(source.Stops.load(), 1);

  // The sink is idle and runs again; the new run clears the failure.
  sink.FailPrepare.clear();
  sink.StartOutput();
  // StartOutput clears the failure text before returning, not once the run begins.
  EXPECT_EQ(sink.GetFailureText(), "");
  ASSERT_TRUE(PumpUntil([&] { return order.size() == 3; }));
  EXPECT_EQ(sink.Got.size(), 4000u);
}

TEST(AudioPipeline, SynchronousStopServesAWorkerReportingAFailure) {
  // The failure report waits for the main thread; a synchronous stop must run it.
  TMemorySource source(Counting(4000), 16, 2, 44100);
  TCollectSink sink;
  sink.SetInput(&source);
  sink.FailPrepare = "fails";
  std::atomic<int> exceptions{0};
  sink.OnThreadException = [&](TAuComponent*) { ++exceptions; };
  sink.StartOutput();
  while (sink.Prepares == 0) std::this_thread::sleep_for(1ms);
  sink.StopOutput(false);
  EXPECT_EQ(exceptions.load(), 1);
  EXPECT_FALSE(sink.IsRunning());
}

TEST(AudioPipeline, FailedStartOfTheSourceEndsTheRunNormally) {
  TMemorySource source(Counting(4000), 16, 2, 44100);
  source.FailStart = true;
  TCollectSink sink;
  sink.SetInput(&source);
  std::atomic<int> done{0}, exceptions{0};
  sink.OnDone = [&](TAuComponent*) { ++done; };
  sink.OnThreadException = [&](TAuComponent*) { ++exceptions; };
  sink.StartOutput();
  ASSERT_TRUE(PumpUntil([&] { return done > 0; }));
  // A source that fails to start ends the run as an empty one: no exception event, and
  // FinishOutput still runs.
  EXPECT_EQ(exceptions.load(), 0);
  EXPECT_TRUE(sink.Got.empty());
  EXPECT_EQ(sink.Finishes.load(), 1);
}

TEST(AudioPipeline, LoopRestartsTheSourceAndItsCount) {
  const auto data = Counting(1000);
  TMemorySource source(data, 16, 2, 44100);
  source.Loop = true;
  TCollectSink sink;
  sink.SetInput(&source);
  sink.Ask = 300;
  // Each pass hands out blocks of 300, 300, 300 and 100 bytes; Got reaches 3000 after three
  // passes, then 3300 and 3600, where the run stops, leaving 600 delivered in the fourth pass.
  sink.StopAfter = 3500;
  std::atomic<int> done{0};
  sink.OnDone = [&](TAuComponent*) { ++done; };
  sink.StartOutput();
  ASSERT_TRUE(PumpUntil([&] { return done > 0; }));
  ASSERT_GE(sink.Got.size(), 3500u);
  for (size_t i = 0; i < sink.Got.size(); ++i) ASSERT_EQ(sink.Got[i], data[i % 1000]) << i;
  // Every pass hands out all of the data, its last short block included.
  EXPECT_EQ(source.GetDelivered(), static_cast<int64_t>(sink.Got.size() % 1000));
}

TEST(AudioPipeline, CopyNextBlockCopiesAndCountsDown) {
  const auto data = Counting(1000);
  TMemorySource source(data, 16, 2, 44100);
  source.OpenInput();
  std::vector<uint8_t> got(700);
  // CopyNextBlock returns the bytes it copied: 700, then the remaining 300, then 0 once the source
  // is exhausted.
  EXPECT_EQ(source.CopyNextBlock(got.data(), 700), 700);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin()));
  EXPECT_EQ(source.CopyNextBlock(got.data(), 700), 300);
  EXPECT_EQ(source.CopyNextBlock(got.data(), 700), 0);
  EXPECT_EQ(source.GetDelivered(), 1000);
  source.CloseInput();
}

TEST(AudioPipeline, DestroyingTheSourceStopsAndDetachesTheSink) {
  TCollectSink sink;
  std::atomic<int> done{0};
  sink.OnDone = [&](TAuComponent*) { ++done; };
  {
    TMemorySource source({}, 16, 2, 44100);
    source.Endless = true;
    source.BlockDelayMs = 1;
    sink.SetInput(&source);
    sink.StartOutput();
    // Leaving this scope destroys the source while the sink is still running.
    ASSERT_TRUE(PumpUntil([&] { return sink.Steps > 2; }));
  }
  EXPECT_EQ(sink.Input(), nullptr);
  EXPECT_FALSE(sink.IsRunning());
  PumpFor(100ms);
  // A sink stopped by the loss of its source reports no Done.
  EXPECT_EQ(done.load(), 0);
}

TEST(AudioPipeline, WritingInputWhileRunningRestartsOnTheNewSource) {
  TMemorySource first({}, 16, 2, 44100);
  first.Endless = true;
  first.BlockDelayMs = 1;
  TMemorySource second(Counting(2000), 16, 2, 44100);
  TCollectSink sink;
  std::atomic<int> done{0};
  sink.OnDone = [&](TAuComponent*) { ++done; };
  sink.SetInput(&first);
  sink.StartOutput();
  ASSERT_TRUE(PumpUntil([&] { return sink.Steps > 2; }));
  // Changing the input of a running sink stops the first source and restarts the run on the
  // second, which then runs to its end.
  sink.SetInput(&second);
  ASSERT_TRUE(PumpUntil([&] { return done > 0; }));
  EXPECT_EQ(first.Stops.load(), 1);
  EXPECT_EQ(second.Starts.load(), 1);
  EXPECT_EQ(second.Stops.load(), 1);
}

TEST(AudioPipeline, TheLastSinkMayBeDestroyedInItsOwnDoneEvent) {
  for (int round = 0; round < 2; ++round) {
    TMemorySource source(Counting(2000), 16, 2, 44100);
    auto* sink = new TCollectSink;
    sink->SetInput(&source);
    std::atomic<bool> gone{false};
    sink->OnDone = [&](TAuComponent* s) {
      // The sink is deleted through the sender pointer inside its own Done handler, twice over, to
      // show the event thread survives it.
      delete static_cast<TCollectSink*>(s);
      gone = true;
    };
    sink->StartOutput();
    ASSERT_TRUE(PumpUntil([&] { return gone.load(); }, 10s));
  }
  // The event thread carries on for the sinks that come next.
  TMemorySource source(Counting(2000), 16, 2, 44100);
  TCollectSink sink;
  sink.SetInput(&source);
  std::atomic<int> done{0};
  sink.OnDone = [&](TAuComponent*) { ++done; };
  sink.StartOutput();
  ASSERT_TRUE(PumpUntil([&] { return done > 0; }));
}

}  // namespace
}  // namespace qc
