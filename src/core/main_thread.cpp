/*
 * Lets worker threads run a step on the main thread and block until it has run. Synchronize puts a
 * Request that points at the caller's step on one shared Queue, signals Arrived and any installed
 * wake-up, then waits on Finished for its own Done flag. The main thread drains the queue in
 * CheckSynchronize, runs each step and stores any exception for the worker to rethrow. Until
 * InitMainThread runs, every step runs in its caller.
 */
#include "core/main_thread.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace qc {
namespace {

// Lives on the waiting worker's stack. The worker does not return until Done is set, so Step and
// the request stay valid while queued.
struct Request {
  const std::function<void()>* Step;
  std::exception_ptr Error;
  bool Done = false;
};

struct Queue {
  std::mutex Lock;
  std::condition_variable Arrived;   // main thread waits here for work
  std::condition_variable Finished;  // workers wait here for their step
  std::deque<Request*> Pending;
  std::function<void()> WakeUp;
};

Queue& TheQueue() {
  static Queue q;
  return q;
}

std::atomic<bool> MainKnown{false};
std::thread::id MainId;

}  // namespace

void InitMainThread() {
  MainId = std::this_thread::get_id();
  MainKnown.store(true, std::memory_order_release);
}

bool IsMainThread() {
  return MainKnown.load(std::memory_order_acquire) && std::this_thread::get_id() == MainId;
}

void Synchronize(const std::function<void()>& step) {
  if (!MainKnown.load(std::memory_order_acquire) || IsMainThread()) {
    step();
    return;
  }
  Queue& q = TheQueue();
  Request req{&step, nullptr, false};
  std::function<void()> wake;
  {
    std::lock_guard lock(q.Lock);
    q.Pending.push_back(&req);
    // WakeUp is copied under the lock and called after it is released, so a wake-up that takes the
    // lock itself cannot block on it.
    wake = q.WakeUp;
  }
  q.Arrived.notify_all();
  if (wake) wake();
  std::unique_lock lock(q.Lock);
  // Finished is shared by all workers, so each one checks only its own Done flag.
  q.Finished.wait(lock, [&] { return req.Done; });
  if (req.Error) std::rethrow_exception(req.Error);
}

bool CheckSynchronize() {
  Queue& q = TheQueue();
  bool ran = false;
  for (;;) {
    Request* req = nullptr;
    {
      std::lock_guard lock(q.Lock);
      if (q.Pending.empty()) break;
      req = q.Pending.front();
      q.Pending.pop_front();
    }
    // The step runs without the lock, so workers can keep queueing meanwhile.
    std::exception_ptr error;
    try {
      (*req->Step)();
    } catch (...) {
      error = std::current_exception();
    }
    {
      std::lock_guard lock(q.Lock);
      // Handed over, not shared: the exception is then freed by the worker that rethrows it.
      req->Error = std::move(error);
      req->Done = true;
    }
    q.Finished.notify_all();
    ran = true;
  }
  return ran;
}

bool WaitForSynchronize(std::chrono::milliseconds timeout) {
  Queue& q = TheQueue();
  {
    std::unique_lock lock(q.Lock);
    // The predicate catches a step queued before this wait began, which would otherwise wait out
    // the whole timeout.
    q.Arrived.wait_for(lock, timeout, [&] { return !q.Pending.empty(); });
  }
  return CheckSynchronize();
}

void ServeWhileNot(const std::function<bool()>& done, std::chrono::milliseconds poll) {
  while (!done()) WaitForSynchronize(poll);
}

void SetSynchronizeWakeUp(std::function<void()> wake) {
  Queue& q = TheQueue();
  std::lock_guard lock(q.Lock);
  q.WakeUp = std::move(wake);
}

}  // namespace qc
