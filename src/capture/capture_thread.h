#pragma once
// The capture thread: copies the source into the frame bitmap at the recording's rate, scaling
// and mirroring on the way, and puts every frame into the frame store; it starts the encode
// thread and, when capture stops, waits until every stored frame is written.

#include "core/thread.h"

namespace qc {

class TCaptureThread : public TThread {
 public:
  ~TCaptureThread() override { Shutdown(); }
  // Thread-safe. Set when the termination handler must not run (the capture was cancelled).
  bool Canceled() const { return CanceledFlag.load(); }

 protected:
  void Execute() override;

 private:
  void TakeFrames();
  std::atomic<bool> CanceledFlag{false};
};

}  // namespace qc
