#pragma once
// The sound chain's side of a sound queue: a stream into it, attached to any streamed sink
// (raw PCM through TRawSoundOut, or MP3 through TMP3Out).

#include <cstdint>

#include "audio/au_classes.h"
#include "core/sound_queue.h"

namespace qc {

// A write-only stream into a queue; its position is the count of bytes written. One thread at
// a time (the sink's worker).
class TSoundQueueStream : public TAuStream {
 public:
  explicit TSoundQueueStream(TSoundQueue& queue) : Queue(queue) {}

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  // Only the current position can be asked for or kept; anything else raises EAuException.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return Written; }
  void SetSize(int64_t newSize) override;
  // The queue is closed: the writer of the AVI file waits for no more sound.
  void OutputEnded() noexcept override { Queue.Close(); }

 private:
  TSoundQueue& Queue;
  int64_t Written = 0;
};

// A sink that writes its source's blocks as they come, with no header: raw PCM for a queue.
class TRawSoundOut : public TAuStreamedOutput {
 public:
  ~TRawSoundOut() override;

 protected:
  void PrepareOutput() override;
  bool OutputStep(bool abort) override;
  void FinishOutput() override;
};

}  // namespace qc
