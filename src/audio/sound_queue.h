#pragma once
// Sound on its way from a sink's worker to the writer of the recording's AVI file, which takes
// it between frames. The sink side writes into TSoundQueueStream (attached to any streamed
// sink: raw PCM through TRawSoundOut, or MP3 through TMP3Out); the writer takes whole units.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "audio/au_classes.h"

namespace qc {

class TSoundQueue {
 public:
  // unitBytes: the writer takes multiples of it (a PCM sample frame; 1 for MP3).
  explicit TSoundQueue(uint32_t unitBytes);

  // Thread-safe. Appends bytes; ignored once closed.
  void Push(const void* data, size_t size);
  // Thread-safe. No more bytes come; waiters wake.
  void Close();
  // Thread-safe. Whole units of what is queued when at least minBytes are there (all of it
  // once closed, whatever minBytes); empty otherwise. The caller owns what it gets.
  std::vector<uint8_t> Take(size_t minBytes);
  // Thread-safe. Waits until closed or the time is up; true when closed.
  bool WaitClosed(std::chrono::milliseconds timeout);

  // Thread-safe. Bytes pushed in all.
  uint64_t BytesPushed() const;
  uint32_t UnitBytes() const { return Unit; }

 private:
  const uint32_t Unit;
  mutable std::mutex Lock;  // guards everything below
  std::condition_variable ClosedEvent;
  std::vector<uint8_t> Bytes;
  uint64_t Pushed = 0;
  bool Closed = false;
};

// A write-only stream into a queue; its position is the count of bytes written. One thread at
// a time (the sink's worker).
class TSoundQueueStream : public TAuStream {
 public:
  explicit TSoundQueueStream(TSoundQueue& queue) : Queue(queue) {}

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  // Only the current position can be asked for or kept; anything else raises EAuException.
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override { return Written; }
  void SetSize(int64_t NewSize) override;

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
  bool OutputStep(bool Abort) override;
  void FinishOutput() override;
};

}  // namespace qc
