#pragma once
// Steps that worker threads hand to the main thread.
//
// A worker calls Synchronize(step) and blocks until the main thread has run the step.
// The main thread runs pending steps from its event loop (the Qt loop or a plain loop)
// through CheckSynchronize(), and every wait of the main thread for a worker runs them too
// (ServeWhile), so a worker blocked in Synchronize can never deadlock the main thread.

#include <chrono>
#include <functional>

namespace qc {

// Marks the calling thread as the main thread. Call once at start, before any worker exists.
void InitMainThread();

// Thread-safe. True on the thread marked by InitMainThread.
bool IsMainThread();

// Thread-safe. Runs step on the main thread and returns once it has run; an exception thrown by
// the step is rethrown here. On the main thread itself, or before InitMainThread, the step runs
// at once in the caller.
void Synchronize(const std::function<void()>& step);

// Main thread only. Runs every step that is pending now; true when at least one ran.
bool CheckSynchronize();

// Main thread only. Waits up to timeout for a step to arrive, then runs what is pending.
// True when at least one step ran.
bool WaitForSynchronize(std::chrono::milliseconds timeout);

// Main thread only. Runs pending steps until done() is true, checking done() at least every
// poll interval and after every step.
void ServeWhileNot(const std::function<bool()>& done,
                   std::chrono::milliseconds poll = std::chrono::milliseconds(10));

// Thread-safe. Called (on the worker) each time a step is queued; an event loop installs a
// wake-up here (posting an event to itself). Pass an empty function to remove it.
void SetSynchronizeWakeUp(std::function<void()> wake);

}  // namespace qc
