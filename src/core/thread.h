#pragma once
// A worker thread in the shape the engine and the audio pipeline use: created suspended,
// started once, asked to terminate, waited for, with a termination handler that runs on the
// main thread after Execute has returned.

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "core/thread_priority.h"

namespace qc {

class TThread {
 public:
  TThread();
  virtual ~TThread();  // a derived class must call Shutdown() in its own destructor
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  // Main/owner thread. Starts a thread that has not started yet; wakes one suspended by
  // SuspendSelf. Does nothing otherwise.
  void Start();
  void Resume() { Start(); }

  // Thread-safe. Asks Execute to end; Execute polls Terminated().
  void Terminate() { TerminatedFlag.store(true, std::memory_order_release); }
  bool Terminated() const { return TerminatedFlag.load(std::memory_order_acquire); }

  // Thread-safe. True while the thread waits in SuspendSelf or has not been started.
  bool Suspended() const { return SuspendedFlag.load(std::memory_order_acquire); }
  // Thread-safe. True once Execute has returned and OnTerminate has run.
  bool Finished() const { return FinishedFlag.load(std::memory_order_acquire); }

  // Any thread but this one. Waits until the thread has finished and returns ReturnValue.
  // On the main thread the wait keeps running the steps workers hand to it. A thread that was
  // never started returns at once.
  int WaitFor();

  // Thread-safe. 0 idle to 6 time critical; applied now when running, else at start. Where the
  // system does not permit a level the thread quietly keeps what it has.
  void SetPriority(int priority);
  int Priority() const { return PriorityValue.load(); }

  // Set by the owner before Start or by the thread itself inside Execute; runs on the main
  // thread after Execute has returned.
  std::function<void(TThread*)> OnTerminate;

  // Thread-safe after Finished(): the message of an exception that escaped Execute, or empty.
  std::string FatalMessage() const;

 protected:
  virtual void Execute() = 0;

  // Hands step to the main thread and waits until it has run.
  void Synchronize(const std::function<void()>& step);
  // Called by the thread itself: waits until Start/Resume or, when terminated, returns at once.
  void SuspendSelf();
  // Ends the thread: Terminate, wake it when suspended, wait for it. For derived destructors.
  void Shutdown();

  std::atomic<int> ReturnValue{0};

 private:
  void Run();

  std::thread Handle;
  mutable std::mutex StateLock;
  std::condition_variable StateChanged;
  bool Started = false;
  bool ResumeRequested = false;
  std::atomic<bool> TerminatedFlag{false};
  std::atomic<bool> SuspendedFlag{true};
  std::atomic<bool> FinishedFlag{false};
  std::atomic<int> PriorityValue{static_cast<int>(TThreadPriority::tpNormal)};
  std::atomic<long> Tid{0};
  std::string Fatal;
};

}  // namespace qc
