/*
 * A mutex-guarded byte buffer. Push appends bytes until Close, and Take hands out only whole
 * multiples of Unit, leaving the remainder for a later call. WaitClosed blocks on the condition
 * variable that Close signals. Pushed counts every accepted byte, including bytes already taken.
 */
#include "core/sound_queue.h"

#include <algorithm>

namespace qc {

// Unit is at least 1, so the division in Take never divides by zero.
TSoundQueue::TSoundQueue(uint32_t unitBytes) : Unit(std::max<uint32_t>(unitBytes, 1)) {}

void TSoundQueue::Push(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  std::lock_guard<std::mutex> hold(Lock);
  if (Closed) return;
  Bytes.insert(Bytes.end(), p, p + size);
  Pushed += size;
}

void TSoundQueue::Close() {
  {
    std::lock_guard<std::mutex> hold(Lock);
    Closed = true;
  }
  ClosedEvent.notify_all();
}

std::vector<uint8_t> TSoundQueue::Take(size_t minBytes) {
  std::lock_guard<std::mutex> hold(Lock);
  if (!Closed && Bytes.size() < std::max<size_t>(minBytes, 1)) return {};
  // Example: with Unit 4 and 10 bytes queued, 8 bytes are taken and 2 stay queued.
  const size_t whole = Bytes.size() / Unit * Unit;
  std::vector<uint8_t> out(Bytes.begin(), Bytes.begin() + static_cast<std::ptrdiff_t>(whole));
  Bytes.erase(Bytes.begin(), Bytes.begin() + static_cast<std::ptrdiff_t>(whole));
  return out;
}

bool TSoundQueue::WaitClosed(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> hold(Lock);
  return ClosedEvent.wait_for(hold, timeout, [this] { return Closed; });
}

uint64_t TSoundQueue::BytesPushed() const {
  std::lock_guard<std::mutex> hold(Lock);
  return Pushed;
}

}  // namespace qc
