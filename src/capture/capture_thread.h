#pragma once
// The capture thread: draws the source into the frame store's buffers at the recording's rate,
// scaling and mirroring on the way, and puts every frame into the store; it starts the encode
// thread and, when capture stops, waits until every stored frame is written.

#include <atomic>

#include "core/thread.h"

namespace qc {

class TRecording;

class TCaptureThread : public TThread {
 public:
  explicit TCaptureThread(TRecording& owner) : Rec(owner) {}
  ~TCaptureThread() override { Shutdown(); }
  // Thread-safe. Set when the termination handler must not run (the capture was cancelled).
  bool Canceled() const { return CanceledFlag.load(); }
  // Thread-safe. Set once the loop is left: no frame is taken any more.
  bool LoopLeft() const { return LoopLeftFlag.load(); }

 protected:
  void Execute() override;

 private:
  void TakeFrames();
  TRecording& Rec;
  std::atomic<bool> CanceledFlag{false};
  std::atomic<bool> LoopLeftFlag{false};
};

}  // namespace qc
