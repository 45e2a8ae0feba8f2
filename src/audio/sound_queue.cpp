/*
 * A mutex-guarded byte queue carries sound from a sink's worker thread to a writer.
 * TSoundQueueStream feeds it as a write-only stream whose position is only ever the byte count
 * written. TRawSoundOut copies each source block unchanged into its attached stream. Push appends
 * until Close; after that, pushes are dropped and WaitClosed returns true.
 */
#include "audio/sound_queue.h"

#include <algorithm>

namespace qc {

namespace {

// Bytes asked of the source per step: a tenth of a second of 48 kHz stereo 32-bit sound.
constexpr uint32_t kStepBytes = 38400;

}  // namespace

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
  // Waiters are woken after the lock is released, so they can take it at once.
  ClosedEvent.notify_all();
}

std::vector<uint8_t> TSoundQueue::Take(size_t minBytes) {
  std::lock_guard<std::mutex> hold(Lock);
  // Example with Unit 4 and 10 bytes queued after Close: 8 bytes come out and the 2-byte partial
  // unit stays queued for good. Before Close, a minBytes of 0 still needs 1 byte.
  if (!Closed && Bytes.size() < std::max<size_t>(minBytes, 1)) return {};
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

int64_t TSoundQueueStream::Read(void*, int64_t) { return 0; }

int64_t TSoundQueueStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  Queue.Push(Buffer, static_cast<size_t>(Count));
  Written += Count;
  return Count;
}

int64_t TSoundQueueStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  // Queries that keep the position at Written pass, so a sink can read Position() or seek to where
  // it already is.
  const bool stays = (Origin == TSeekOrigin::soCurrent && Offset == 0) ||
                     (Origin == TSeekOrigin::soBeginning && Offset == Written) ||
                     (Origin == TSeekOrigin::soEnd && Offset == 0);
  if (!stays) throw EAuException("A sound queue cannot be positioned.");
  return Written;
}

void TSoundQueueStream::SetSize(int64_t NewSize) {
  if (NewSize != Written) throw EAuException("A sound queue cannot be resized.");
}

TRawSoundOut::~TRawSoundOut() { ShutdownOutput(); }

void TRawSoundOut::PrepareOutput() {
  if (SinkStream == nullptr) throw EAuException("No stream is attached.");
  OpenSource();
}

bool TRawSoundOut::OutputStep(bool Abort) {
  if (!OutputAllowed) return true;
  if (Abort) return false;
  uint8_t* buffer = nullptr;
  uint32_t bytes = kStepBytes;
  Input()->NextBlock(buffer, bytes);
  if (bytes > 0 && buffer != nullptr) SinkStream->WriteBuffer(buffer, bytes);
  // A zero-byte block ends the run.
  return bytes > 0;
}

void TRawSoundOut::FinishOutput() {
  FreeSinkStream();
  CloseSource();
}

}  // namespace qc
