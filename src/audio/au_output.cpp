// Sinks of the audio pipeline and their worker thread.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "audio/au_classes.h"
#include "core/main_thread.h"

namespace qc {

// ---------------------------------------------------------------------------------------------
// Worker

TAuThread::TAuThread(TAuOutput* owner) : Sink(owner) {}

TAuThread::~TAuThread() { EndWorker(); }

void TAuThread::RequestRun() {
  {
    std::lock_guard lock(WakeLock);
    RunRequested = true;
    IdleFlag = false;
    // A stop asked for before this run must not be lost, one asked for while idle must not
    // end it: the run starts with a clean request.
    StopNow = false;
  }
  WakeChanged.notify_all();
  Start();  // starts the thread the first time; it then waits in WaitForRun between runs
}

bool TAuThread::Idle() const {
  std::lock_guard lock(WakeLock);
  return IdleFlag;
}

void TAuThread::EndWorker() {
  {
    std::lock_guard lock(WakeLock);
    Terminate();
  }
  WakeChanged.notify_all();
  Shutdown();
}

void TAuThread::WaitForRun() {
  std::unique_lock lock(WakeLock);
  if (!RunRequested) IdleFlag = true;
  WakeChanged.wait(lock, [&] { return RunRequested || Terminated(); });
  if (Terminated()) return;
  RunRequested = false;
  IdleFlag = false;
}

void TAuThread::Execute() {
  while (!Terminated()) {
    WaitForRun();
    if (Terminated()) break;
    RunOnce();
  }
  std::lock_guard lock(WakeLock);
  IdleFlag = true;
}

void TAuThread::Fail(const std::string& msg) {
  FailureMessage = msg;
  // Close what the run opened before anybody hears of the failure.
  Sink->ReleaseAfterFailure();
  try {
    Synchronize([&] {
      if (OnWorkerFailure) OnWorkerFailure(Sink, FailureMessage);
    });
  } catch (...) {
    // A failing handler has nobody left to report to.
  }
}

void TAuThread::RunOnce() {
  Sink->Running = true;
  bool failed = false;
  try {
    Sink->PrepareOutput();
    Sink->OutputAllowed = true;
    bool more = true;
    while (!StopNow && more) {
      int32_t sleepMs = StepSleep.load();
      if (sleepMs > 5) std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
      int32_t progress = Sink->ProgressPercent();
      if (progress != Sink->LastProgress.load()) {
        Sink->LastProgress = progress;
        if (Sink->OnProgress) {
          if (TEventHandler* events = AuEvents()) events->PostProgress(Sink, Sink->OnProgress);
        }
      }
      more = Sink->OutputStep(StopNow);
    }
  } catch (const std::exception& e) {
    failed = true;
    Fail(e.what());
  } catch (...) {
    failed = true;
    Fail("Unknown failure");
  }
  StopNow = false;
  if (!failed) {
    try {
      Sink->EndOfRun();
    } catch (const std::exception& e) {
      Fail(e.what());
    } catch (...) {
      Fail("Unknown failure");
    }
  }
  if (ReportDone && Sink->OnDone) {
    if (TEventHandler* events = AuEvents()) events->PostDone(Sink, this, Sink->OnDone);
  }
  RunOver = true;
}

// ---------------------------------------------------------------------------------------------
// Sink

TAuOutput::TAuOutput() {
  Worker = std::make_unique<TAuThread>(this);
  Worker->OnWorkerFailure = [this](TAuComponent* sender, const std::string& msg) {
    WorkerFailure(sender, msg);
  };
  JoinEvents();
}

TAuOutput::~TAuOutput() { ShutdownOutput(); }

void TAuOutput::ShutdownOutput() {
  if (ShutDown) return;
  ShutDown = true;
  StopOutput(false);
  TEventHandler* events = AuEvents();
  if (events) events->MuteSender(this);
  Worker->EndWorker();
  if (events) {
    events->PurgeSender(this);
    events->UnmuteSender();
  }
  if (InputValue != nullptr) {
    auto& readers = InputValue->Readers;
    readers.erase(std::remove(readers.begin(), readers.end(), this), readers.end());
    InputValue = nullptr;
  }
  LeaveEvents();
}

void TAuOutput::SetInput(TAuInput* source) {
  auto store = [&] {
    if (InputValue != nullptr) {
      auto& readers = InputValue->Readers;
      readers.erase(std::remove(readers.begin(), readers.end(), this), readers.end());
    }
    InputValue = source;
    if (source != nullptr) source->Readers.push_back(this);
  };
  if (Running) {
    StopOutput(false);
    store();
    StartOutput();
  } else {
    store();
  }
}

void TAuOutput::InputRemoved(TAuInput* source) {
  if (InputValue != source) return;
  // The source is going away: end a run reading it, and do not start another one.
  if (!Worker->Idle()) StopOutput(false);
  InputValue = nullptr;
}

void TAuOutput::StartOutput() {
  FailureText.clear();
  if (Running) throw EAuException("Component is Busy");
  if (InputValue == nullptr) throw EAuException("Input is not assigned");
  StopCalled = false;
  // Running from here on, so that a stop right after the start sees the run.
  Running = true;
  Worker->RequestRun();
}

void TAuOutput::StopOutput(bool async) {
  StopCalled = true;
  Worker->ReportDone = async;
  Worker->RunOver = false;
  Worker->StopNow = true;
  if (async) return;
  TEventHandler* events = AuEvents();
  if (events) {
    events->MuteSender(this);
    events->PurgeSender(this);
  }
  // Keep running the steps workers hand to the main thread: a worker reporting a failure
  // waits for exactly that.
  while (!(Worker->Idle() || Worker->RunOver)) {
    int32_t sleepMs = Worker->StepSleep.load();
    if (sleepMs > 5) std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
    if (IsMainThread()) {
      WaitForSynchronize(std::chrono::milliseconds(1));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  if (events) events->UnmuteSender();
  Worker->ReportDone = true;
}

int32_t TAuOutput::ProgressPercent() const {
  TAuInput* in = InputValue;
  if (in == nullptr) return 0;
  const int64_t total = in->GetTotalBytes();
  if (total < 0) return -1;
  if (total == 0) return 0;
  // nearbyint rounds to the nearest integer, halves to even (the default rounding mode).
  return static_cast<int32_t>(
      std::nearbyint(static_cast<double>(in->GetDelivered()) / static_cast<double>(total) * 100.0));
}

void TAuOutput::SetStepSleep(int32_t ms) {
  if (Worker && ms <= 100) Worker->StepSleep = ms;
}

int32_t TAuOutput::StepSleep() const { return Worker ? Worker->StepSleep.load() : 0; }

void TAuOutput::SetWorkerPriority(int priority) { Worker->SetPriority(priority); }

void TAuOutput::OpenSource() {
  SourceOpened = true;
  InputValue->OpenInput();
}

void TAuOutput::CloseSource() {
  if (!SourceOpened.exchange(false)) return;
  if (InputValue != nullptr) InputValue->CloseInput();
}

void TAuOutput::ReleaseAfterFailure() noexcept {
  if (SourceOpened.exchange(false) && InputValue != nullptr) InputValue->AbandonInput();
}

void TAuOutput::EndOfRun() {
  if (!Running) return;
  OutputAllowed = false;
  FinishOutput();
  StopCalled = false;
  Running = false;
}

void TAuOutput::WorkerFailure(TAuComponent*, const std::string& msg) {
  OutputAllowed = false;
  Running = false;
  FailureText = msg;
  if (OnThreadException) OnThreadException(this);
}

// ---------------------------------------------------------------------------------------------

void TAuStreamedOutput::AttachSinkStream(TAuStream* s) {
  if (!SinkStreamGiven) delete SinkStream;
  SinkStream = s;
  SinkStreamGiven = s != nullptr;
}

void TAuStreamedOutput::FreeSinkStream() noexcept {
  // An attached stream stays the caller's and stays attached for the next run.
  if (SinkStreamGiven) {
    if (SinkStream != nullptr) SinkStream->OutputEnded();
    return;
  }
  delete SinkStream;
  SinkStream = nullptr;
}

void TAuStreamedOutput::ReleaseAfterFailure() noexcept {
  FreeSinkStream();
  TAuOutput::ReleaseAfterFailure();
}

void TAuFileOut::SetFileMode(TFileOutputMode) { FileModeValue = foRewrite; }

}  // namespace qc
