#pragma once
// The encode thread: takes frames from the store in order and appends them to the AVI file,
// widening 8- and 16-bit frames to the writer's rows on the way; after capture has stopped it
// shows how many frames are left, and it ends only when the store is empty. It closes the AVI
// file on every way out.

#include <string>

#include "core/thread.h"

namespace qc {

class TCaptureThread;
class TRecording;

class TEncodeThread : public TThread {
 public:
  TEncodeThread(TRecording& owner, const TCaptureThread& captureThread)
      : Rec(owner), Capture(captureThread) {}
  ~TEncodeThread() override { Shutdown(); }

  std::string StatusText;  // the balloon text of the last status step

 protected:
  void Execute() override;

 private:
  TRecording& Rec;
  const TCaptureThread& Capture;
};

}  // namespace qc
