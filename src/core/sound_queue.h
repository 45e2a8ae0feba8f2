#pragma once
// Sound on its way from the sound chain's worker to the writer of the recording's AVI file,
// which takes it between frames, in whole units of the sound's format.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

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

}  // namespace qc
