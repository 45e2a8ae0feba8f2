#include "capture/frame_store.h"

#include "channel/shared_memory_stream.h"
#include "video/bitmap.h"

namespace qc {

namespace {
// Spare buffers kept for reuse: enough to cover the usual distance between the capture and the
// encode thread, few enough that a drained store gives its memory back.
constexpr size_t kMaxSpareBuffers = 8;
}  // namespace

TFrameStore::TFrameStore() = default;
TFrameStore::~TFrameStore() = default;

void TFrameStore::Reset(std::unique_ptr<TSharedMemoryStream> SharedStream) {
  Release();
  Shared = std::move(SharedStream);
}

void TFrameStore::Release() {
  Shared.reset();  // tells the server to end and waits for it
  std::deque<std::vector<uint8_t>> dropped;
  {
    std::unique_lock lock(FrameLock);
    dropped.swap(FrameList);
    CaptureCanceledFlag = false;
  }
  std::lock_guard lock(SpareLock);
  Spare.clear();
}

uint32_t TFrameStore::Count() const {
  std::shared_lock lock(FrameLock);
  if (Shared) return static_cast<uint32_t>(Shared->BlockCount());
  return static_cast<uint32_t>(FrameList.size());
}

std::vector<uint8_t> TFrameStore::SpareBuffer() {
  std::lock_guard lock(SpareLock);
  if (Spare.empty()) return {};
  std::vector<uint8_t> b = std::move(Spare.back());
  Spare.pop_back();
  return b;
}

void TFrameStore::ReturnBuffer(std::vector<uint8_t>&& Buffer) {
  std::lock_guard lock(SpareLock);
  if (Spare.size() < kMaxSpareBuffers) Spare.push_back(std::move(Buffer));
}

TPutResult TFrameStore::Put(const TBitmap& Frame) {
  if (Shared) {
    Frame.SaveToBytes(PutBuffer);
    Shared->SeekWrite(0);
    Shared->Write(PutBuffer.data(), static_cast<int32_t>(PutBuffer.size()));
    switch (Shared->TryStoreBlock()) {
      case TBlockResult::brDone: return TPutResult::prStored;
      case TBlockResult::brServerGone: return TPutResult::prServerGone;
      default: return TPutResult::prNotStored;
    }
  }
  std::vector<uint8_t> buffer = SpareBuffer();
  Frame.SaveToBytes(buffer);
  std::unique_lock lock(FrameLock);
  FrameList.push_back(std::move(buffer));
  return TPutResult::prStored;
}

TTakeResult TFrameStore::Take(TBitmap& Into) {
  if (Shared) {
    if (CaptureCanceled()) return TTakeResult::trLeave;
    switch (Shared->TryFetchBlock()) {
      case TBlockResult::brDone: break;
      case TBlockResult::brServerGone: return TTakeResult::trLeave;
      case TBlockResult::brRefused: return TTakeResult::trEmpty;
      default: return TTakeResult::trFailed;  // never load the previous frame again
    }
    // Only this thread's fetch requests make the server write the read view.
    Into.LoadFromBytesAs(pf24bit, Shared->Memory(), static_cast<size_t>(Shared->Size()));
    return TTakeResult::trTaken;
  }
  std::vector<uint8_t> frame;
  {
    std::unique_lock lock(FrameLock);
    if (FrameList.empty()) return TTakeResult::trEmpty;
    frame = std::move(FrameList.front());
    FrameList.pop_front();
  }
  if (CaptureCanceled()) {
    ReturnBuffer(std::move(frame));
    return TTakeResult::trDropped;
  }
  try {
    Into.LoadFromBytesAs(pf24bit, frame.data(), frame.size());
  } catch (...) {
    ReturnBuffer(std::move(frame));
    throw;
  }
  ReturnBuffer(std::move(frame));
  return TTakeResult::trTaken;
}

void TFrameStore::SetCaptureCanceled(bool Value) {
  std::unique_lock lock(FrameLock);
  CaptureCanceledFlag = Value;
}

bool TFrameStore::CaptureCanceled() const {
  std::shared_lock lock(FrameLock);
  return CaptureCanceledFlag;
}

std::string TFrameStore::ServerEndedMessage() const {
  return Shared ? Shared->ServerEndedMessage() : std::string();
}

}  // namespace qc
