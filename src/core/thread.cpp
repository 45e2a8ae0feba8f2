/*
 * Runs Execute on a std::thread whose lifecycle flags are guarded by StateLock and signalled
 * through StateChanged. Start launches the thread or resumes it, and SuspendSelf parks the worker
 * until a resume or a termination. Run records any exception that escapes Execute, calls
 * OnTerminate on the main thread, and only then sets Finished. WaitFor joins the thread, and
 * Shutdown sets Terminated, wakes a suspended worker and waits, so the destructor never leaves the
 * thread joinable.
 */
#include "core/thread.h"

#include <algorithm>

#include "core/main_thread.h"
#include "platform/posix/thread_priority.h"

namespace qc {

TThread::TThread() = default;

TThread::~TThread() {
  // A derived class has normally shut the thread down already; this is the safety net so that
  // a std::thread is never destroyed joinable.
  Shutdown();
}

void TThread::Start() {
  std::lock_guard lock(StateLock);
  if (!Started) {
    Started = true;
    // Suspended() reads true until the first Start, because SuspendedFlag begins true.
    SuspendedFlag.store(false, std::memory_order_release);
    Handle = std::thread([this] { Run(); });
    return;
  }
  if (SuspendedFlag.load(std::memory_order_acquire)) {
    // ResumeRequested is set under StateLock, the lock SuspendSelf waits with, so the wake cannot
    // be lost.
    ResumeRequested = true;
    StateChanged.notify_all();
  }
}

void TThread::Run() {
  Tid.store(platform::CurrentThreadId());
  platform::SetCurrentThreadPriority(PriorityValue.load());
  try {
    Execute();
  } catch (const std::exception& e) {
    std::lock_guard lock(StateLock);
    Fatal = e.what();
  } catch (...) {
    std::lock_guard lock(StateLock);
    Fatal = "unknown exception";
  }
  if (OnTerminate) {
    auto handler = OnTerminate;
    try {
      qc::Synchronize([&] { handler(this); });
    } catch (...) {
      // The handler's failure is its own to report; the thread still finishes.
    }
  }
  {
    std::lock_guard lock(StateLock);
    // The flag is set under StateLock before the notify, so a waiter that checks Finished under
    // the lock cannot miss it.
    FinishedFlag.store(true, std::memory_order_release);
  }
  StateChanged.notify_all();
}

void TThread::SuspendSelf() {
  std::unique_lock lock(StateLock);
  if (Terminated()) return;
  SuspendedFlag.store(true, std::memory_order_release);
  StateChanged.wait(lock, [&] { return ResumeRequested || Terminated(); });
  ResumeRequested = false;
  SuspendedFlag.store(false, std::memory_order_release);
}

int TThread::WaitFor() {
  {
    std::lock_guard lock(StateLock);
    if (!Started) return ReturnValue.load();
  }
  if (IsMainThread()) {
    // A blocking wait here would never end while Run waits in Synchronize for the main thread.
    // This keeps serving the steps handed to the main thread and checks Finished every 5 ms.
    ServeWhileNot([&] { return Finished(); }, std::chrono::milliseconds(5));
  } else {
    std::unique_lock lock(StateLock);
    StateChanged.wait(lock, [&] { return Finished(); });
  }
  std::lock_guard lock(StateLock);
  if (Handle.joinable()) Handle.join();
  return ReturnValue.load();
}

void TThread::Shutdown() {
  bool started;
  {
    std::lock_guard lock(StateLock);
    started = Started;
    TerminatedFlag.store(true, std::memory_order_release);
    StateChanged.notify_all();  // wakes SuspendSelf
  }
  if (started) WaitFor();
}

void TThread::SetPriority(int priority) {
  priority = std::clamp(priority, static_cast<int>(TThreadPriority::tpIdle),
                        static_cast<int>(TThreadPriority::tpTimeCritical));
  PriorityValue.store(priority);
  long tid = Tid.load();
  // Before Run has stored Tid, the priority is only stored, and Run applies it at start.
  if (tid != 0 && !Finished()) platform::SetThreadPriority(tid, priority);
}

std::string TThread::FatalMessage() const {
  std::lock_guard lock(StateLock);
  return Fatal;
}

void TThread::Synchronize(const std::function<void()>& step) { qc::Synchronize(step); }

}  // namespace qc
