// The event thread: delivers the sinks' progress and done events and the capture source's
// overrun events on the main thread, in the order they were posted.

#include <algorithm>
#include <chrono>
#include <thread>

#include "audio/au_classes.h"
#include "core/main_thread.h"

namespace qc {
namespace {

std::mutex RegistryLock;
std::atomic<TEventHandler*> TheHandler{nullptr};
int AuEventClients = 0;  // sinks using the handler; guarded by RegistryLock
// True on the main thread while an event handler runs. The event thread then waits for that
// step, so it cannot be ended and waited for from inside it.
std::atomic<int> Delivering{0};

}  // namespace

TEventHandler* AuEvents() { return TheHandler.load(std::memory_order_acquire); }

void JoinEvents() {
  std::lock_guard lock(RegistryLock);
  if (TheHandler.load() == nullptr) {
    auto* handler = new TEventHandler();
    handler->Start();
    TheHandler.store(handler, std::memory_order_release);
  }
  ++AuEventClients;
}

void LeaveEvents() {
  TEventHandler* ending = nullptr;
  {
    std::lock_guard lock(RegistryLock);
    if (AuEventClients == 0) return;
    // The last sink destroyed from inside one of the events keeps the thread for the next
    // sink (or the end of the process) instead of waiting for itself.
    if (--AuEventClients == 0 && Delivering.load() == 0) ending = TheHandler.exchange(nullptr);
  }
  if (ending != nullptr) {
    ending->Terminate();
    ending->Signal();
    ending->WaitFor();  // on the main thread this keeps serving steps
    delete ending;
  }
}

void PostOverrunEvent(TAuComponent* sender, const TOverrunEvent& handler) {
  if (!handler) return;
  if (TEventHandler* events = AuEvents()) events->PostOverrun(sender, handler);
}

TEventHandler::TEventHandler() = default;

TEventHandler::~TEventHandler() {
  Terminate();
  Signal();
  Shutdown();
}

void TEventHandler::Post(std::unique_ptr<TAuEventRecord> record) {
  {
    std::lock_guard lock(QueueLock);
    if (record->Sender == MutedSender) return;
    Pending.push_back(std::move(record));
  }
  Signal();
}

void TEventHandler::PostProgress(TAuComponent* sender,
                                 const std::function<void(TAuComponent*)>& handler) {
  auto r = std::make_unique<TAuEventRecord>();
  r->Kind = TAuEventKind::ekProgress;
  r->Sender = sender;
  r->Handler = handler;
  Post(std::move(r));
}

void TEventHandler::PostDone(TAuComponent* sender, TAuThread* worker,
                             const std::function<void(TAuComponent*)>& handler) {
  auto r = std::make_unique<TAuEventRecord>();
  r->Kind = TAuEventKind::ekDone;
  r->Sender = sender;
  r->Handler = handler;
  r->Worker = worker;
  Post(std::move(r));
}

void TEventHandler::PostOverrun(TAuComponent* sender,
                                const std::function<void(TAuComponent*)>& handler) {
  auto r = std::make_unique<TAuEventRecord>();
  r->Kind = TAuEventKind::ekOverrun;
  r->Sender = sender;
  r->Handler = handler;
  Post(std::move(r));
}

void TEventHandler::MuteSender(TAuComponent* s) {
  std::lock_guard lock(QueueLock);
  MutedSender = s;
}

void TEventHandler::UnmuteSender() {
  std::lock_guard lock(QueueLock);
  MutedSender = nullptr;
}

void TEventHandler::PurgeQueued(TAuComponent* s) {
  std::lock_guard lock(QueueLock);
  std::erase_if(Pending, [&](const std::unique_ptr<TAuEventRecord>& r) { return r->Sender == s; });
}

void TEventHandler::PurgeSender(TAuComponent* s) {
  std::lock_guard lock(QueueLock);
  std::erase_if(Pending, [&](const std::unique_ptr<TAuEventRecord>& r) { return r->Sender == s; });
  // The record being delivered is dropped too: its sender may be on its way out.
  if (Current && Current->Sender == s) Current->Cancelled = true;
}

void TEventHandler::Signal() {
  {
    std::lock_guard lock(WakeLock);
    WakeSignalled = true;
  }
  WakeEvent.notify_one();
}

bool TEventHandler::WaitWake(int ms) {
  std::unique_lock lock(WakeLock);
  bool woken = WakeEvent.wait_for(lock, std::chrono::milliseconds(ms),
                                  [&] { return WakeSignalled || Terminated(); });
  WakeSignalled = false;
  return woken;
}

void TEventHandler::Execute() {
  while (!Terminated()) {
    for (;;) {
      TAuEventRecord* record = nullptr;
      {
        std::lock_guard lock(QueueLock);
        if (Pending.empty()) break;
        Current = std::move(Pending.front());
        Pending.pop_front();
        record = Current.get();
      }
      if (record->Kind == TAuEventKind::ekDone) {
        // A sink's OnDone runs only once its worker is idle, so the handler may restart it.
        for (;;) {
          {
            std::lock_guard lock(QueueLock);
            if (record->Cancelled || record->Worker->Idle()) break;
          }
          if (Terminated()) break;
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        PurgeQueued(record->Sender);
      }
      try {
        Synchronize([this, record] {
          bool deliver;
          {
            std::lock_guard lock(QueueLock);
            deliver = !record->Cancelled;
          }
          if (deliver && record->Handler) {
            ++Delivering;
            try {
              record->Handler(record->Sender);
            } catch (...) {
              --Delivering;
              throw;
            }
            --Delivering;
          }
        });
      } catch (...) {
        // An event handler's failure is its own; delivery goes on.
      }
      std::lock_guard lock(QueueLock);
      Current.reset();
    }
    WaitWake(100);
  }
}

}  // namespace qc
