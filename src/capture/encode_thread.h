#pragma once
// The encode thread: takes frames from the store in order, brings them to 24 bits and appends
// them to the AVI file; after capture has stopped it shows how many frames are left, and it ends
// only when the store is empty. It closes the AVI file on every way out.

#include <string>

#include "core/thread.h"

namespace qc {

class TCaptureThread;

class TEncodeThread : public TThread {
 public:
  explicit TEncodeThread(const TCaptureThread& CaptureThread) : Capture(CaptureThread) {}
  ~TEncodeThread() override { Shutdown(); }

  std::string StatusText;  // the balloon text of the last status step

 protected:
  void Execute() override;

 private:
  const TCaptureThread& Capture;
};

}  // namespace qc
