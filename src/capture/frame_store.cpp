#include "capture/frame_store.h"

#include <algorithm>

#include "channel/shared_memory_stream.h"
#include "video/avi_compressor.h"

namespace qc {

namespace {
// Spare buffers kept when the store's frame limit is not known: 256 MiB covers the swings of a
// dozen 1080p frames while the writer waits on the disk.
constexpr size_t kDefaultSpareBytes = size_t{256} << 20;
// Where a frame starts in a memory-server block.
constexpr size_t kServerLead = TAVICompressor::kFramePhase;
}  // namespace

size_t TFrameStore::ServerBlockBytes(size_t frameBytes) { return kServerLead + frameBytes; }

void TFrameBuffer::Resize(size_t n) {
  constexpr size_t kLead = TAVICompressor::kFramePhase;
  static_assert(4096 % TAVICompressor::kFrameAlignment == 0, "page blocks start at a page");
  if (!Memory.Data() || n > Capacity) {
    // New memory is zero: black. Fresh pages are what a frame costs most on a busy system, which
    // is why buffers are kept for reuse and come in huge pages where the system has them.
    Memory = platform::TPageBlock(kLead + n);
    Data = Memory.Data() + kLead;
    Capacity = Memory.Size() - kLead;
  }
  Size = n;
}

// The spare buffers, and the recording they belong to: a buffer of an earlier recording (another
// size, other rectangles) is not kept.
struct TFrameStore::TSpares {
  std::mutex Lock;
  std::vector<std::unique_ptr<TFrameBuffer>> Buffers;
  uint64_t Generation = 0;
  size_t MaxBuffers = 0;

  std::unique_ptr<TFrameBuffer> Get() {
    std::lock_guard lock(Lock);
    if (Buffers.empty()) return std::make_unique<TFrameBuffer>();
    auto b = std::move(Buffers.back());
    Buffers.pop_back();
    return b;
  }
  void Return(std::unique_ptr<TFrameBuffer> buffer, uint64_t of) {
    std::lock_guard lock(Lock);
    if (of == Generation && Buffers.size() < MaxBuffers) Buffers.push_back(std::move(buffer));
  }
  void Clear() {
    std::vector<std::unique_ptr<TFrameBuffer>> dropped;
    std::lock_guard lock(Lock);
    dropped.swap(Buffers);
    ++Generation;
  }
};

TFrameStore::TFrameStore() : Spares(std::make_shared<TSpares>()) {}
TFrameStore::~TFrameStore() = default;

void TFrameStore::Reset(std::unique_ptr<TSharedMemoryStream> sharedStream, size_t frameBytes,
                        uint32_t maxFrames) {
  Release();
  Shared = std::move(sharedStream);
  FrameSize = frameBytes;
  // Every buffer freed is kept, up to as many as the store may hold: while an encoder falls
  // behind, the store grows into memory the system must clear first (a 1080p frame's worth costs
  // more than encoding it takes on some machines), and a buffer given back only has to be
  // cleared again when the store grows the next time.
  std::lock_guard lock(Spares->Lock);
  Spares->MaxBuffers =
      maxFrames > 0 ? maxFrames : kDefaultSpareBytes / std::max<size_t>(frameBytes, 1);
}

void TFrameStore::Release() {
  Shared.reset();  // tells the server to end and waits for it
  PutBuffer.reset();
  std::deque<TFramePtr> dropped;
  {
    std::unique_lock lock(FrameLock);
    dropped.swap(FrameList);
    CaptureCanceledFlag = false;
  }
  Spares->Clear();
}

uint32_t TFrameStore::Count() const {
  std::shared_lock lock(FrameLock);
  if (Shared) return static_cast<uint32_t>(Shared->BlockCount());
  return static_cast<uint32_t>(FrameList.size());
}

TFramePtr TFrameStore::NewFrame() {
  if (Shared) {
    // Drawn in place: the server only reads the view, so it still holds the frame stored last.
    uint8_t* const block = Shared->BeginWrite();
    if (!PutBuffer) PutBuffer = std::make_shared<TFrameBuffer>();
    PutBuffer->Data = block + kServerLead;
    PutBuffer->Size = FrameSize;
    PutBuffer->Capacity = FrameSize;
    return PutBuffer;
  }
  std::unique_ptr<TFrameBuffer> b = Spares->Get();
  b->Resize(FrameSize);
  uint64_t generation;
  {
    std::lock_guard lock(Spares->Lock);
    generation = Spares->Generation;
  }
  return TFramePtr(b.release(), [spares = Spares, generation](TFrameBuffer* p) {
    spares->Return(std::unique_ptr<TFrameBuffer>(p), generation);
  });
}

TPutResult TFrameStore::Put(const TFramePtr& frame) {
  if (Shared) {
    // The frame is in the view already (NewFrame). Settling a store that timed out first makes a
    // frame stored again, when a grab brought nothing, a block of its own.
    Shared->BeginWrite();
    switch (Shared->TryStoreBlock()) {
      case TBlockResult::brDone:
        return TPutResult::prStored;
      case TBlockResult::brServerGone:
        return TPutResult::prServerGone;
      default:
        return TPutResult::prNotStored;
    }
  }
  std::unique_lock lock(FrameLock);
  FrameList.push_back(frame);
  return TPutResult::prStored;
}

TTakeResult TFrameStore::Take(TTakenFrame& frame) {
  if (Shared) {
    if (CaptureCanceled()) return TTakeResult::trLeave;
    switch (Shared->TryFetchBlock()) {
      case TBlockResult::brDone:
        break;
      case TBlockResult::brServerGone:
        return TTakeResult::trLeave;
      case TBlockResult::brRefused:
        return TTakeResult::trEmpty;
      default:
        return TTakeResult::trFailed;  // never hand out the previous frame again
    }
    // Only this thread's fetch requests make the server write the read view.
    frame.Bytes = Shared->Memory() + kServerLead;
    frame.Size = FrameSize;
    return TTakeResult::trTaken;
  }
  {
    std::unique_lock lock(FrameLock);
    if (FrameList.empty()) return TTakeResult::trEmpty;
    frame.Buffer = std::move(FrameList.front());
    FrameList.pop_front();
  }
  frame.Bytes = frame.Buffer->Data;
  frame.Size = frame.Buffer->Size;
  if (CaptureCanceled()) {
    Recycle(frame);
    return TTakeResult::trDropped;
  }
  return TTakeResult::trTaken;
}

void TFrameStore::Recycle(TTakenFrame& frame) {
  frame.Buffer.reset();  // back to the spares once the capture thread holds it no longer either
  frame.Bytes = nullptr;
  frame.Size = 0;
}

void TFrameStore::SetCaptureCanceled(bool value) {
  std::unique_lock lock(FrameLock);
  CaptureCanceledFlag = value;
}

bool TFrameStore::CaptureCanceled() const {
  std::shared_lock lock(FrameLock);
  return CaptureCanceledFlag;
}

std::string TFrameStore::ServerEndedMessage() const {
  return Shared ? Shared->ServerEndedMessage() : std::string();
}

}  // namespace qc
