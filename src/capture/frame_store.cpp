#include "capture/frame_store.h"

#include <cstdlib>
#include <new>

#include "channel/shared_memory_stream.h"
#include "video/avi_file_writer.h"
#include "video/bitmap.h"

namespace qc {

namespace {
// Memory kept in spare buffers for reuse. Handing a freed 1080p frame back to the system and
// faulting a new one in costs more than the copy into it, and the store swings by a dozen frames
// while the writer waits on the disk; 256 MiB covers such swings at 1080p. The spares go when the
// recording ends.
constexpr size_t kMaxSpareBytes = size_t{256} << 20;
}  // namespace

void TFrameBuffer::TFree::operator()(uint8_t* p) const { std::free(p); }

void TFrameBuffer::Resize(size_t n, size_t pixelOffset) {
  constexpr size_t kAlign = TAviFileWriter::kDirectAlignment;
  const size_t lead = (TAviFileWriter::kDirectPhase + kAlign - pixelOffset % kAlign) % kAlign;
  if (!Memory || n > Capacity || Data != Memory.get() + lead) {
    const size_t bytes = (lead + n + kAlign - 1) / kAlign * kAlign;
    Memory.reset(static_cast<uint8_t*>(std::aligned_alloc(kAlign, bytes)));
    if (!Memory) throw std::bad_alloc();
    Data = Memory.get() + lead;
    Capacity = bytes - lead;
  }
  Size = n;
}

TFrameStore::TFrameStore() = default;
TFrameStore::~TFrameStore() = default;

void TFrameStore::Reset(std::unique_ptr<TSharedMemoryStream> SharedStream) {
  Release();
  Shared = std::move(SharedStream);
}

void TFrameStore::Release() {
  Shared.reset();  // tells the server to end and waits for it
  std::deque<TFrameBuffer> dropped;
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

TFrameBuffer TFrameStore::SpareBuffer() {
  std::lock_guard lock(SpareLock);
  if (Spare.empty()) return {};
  TFrameBuffer b = std::move(Spare.back());
  Spare.pop_back();
  return b;
}

void TFrameStore::ReturnBuffer(TFrameBuffer&& Buffer) {
  std::lock_guard lock(SpareLock);
  if ((Spare.size() + 1) * Buffer.Capacity <= kMaxSpareBytes) Spare.push_back(std::move(Buffer));
}

TPutResult TFrameStore::Put(const TBitmap& Frame) {
  if (Shared) {
    PutBuffer.Resize(Frame.BmpSize(), 0);
    Frame.SaveToMemory(PutBuffer.Data);
    Shared->SeekWrite(0);
    Shared->Write(PutBuffer.Data, static_cast<int32_t>(PutBuffer.Size));
    switch (Shared->TryStoreBlock()) {
      case TBlockResult::brDone: return TPutResult::prStored;
      case TBlockResult::brServerGone: return TPutResult::prServerGone;
      default: return TPutResult::prNotStored;
    }
  }
  TFrameBuffer buffer = SpareBuffer();
  buffer.Resize(Frame.BmpSize(), Frame.BmpSize() - Frame.ImageSize());
  Frame.SaveToMemory(buffer.Data);
  std::unique_lock lock(FrameLock);
  FrameList.push_back(std::move(buffer));
  return TPutResult::prStored;
}

TTakeResult TFrameStore::Take(TTakenFrame& Frame) {
  if (Shared) {
    if (CaptureCanceled()) return TTakeResult::trLeave;
    switch (Shared->TryFetchBlock()) {
      case TBlockResult::brDone: break;
      case TBlockResult::brServerGone: return TTakeResult::trLeave;
      case TBlockResult::brRefused: return TTakeResult::trEmpty;
      default: return TTakeResult::trFailed;  // never hand out the previous frame again
    }
    // Only this thread's fetch requests make the server write the read view.
    Frame.Bytes = Shared->Memory();
    Frame.Size = static_cast<size_t>(Shared->Size());
    return TTakeResult::trTaken;
  }
  {
    std::unique_lock lock(FrameLock);
    if (FrameList.empty()) return TTakeResult::trEmpty;
    Frame.Buffer = std::move(FrameList.front());
    FrameList.pop_front();
  }
  Frame.Bytes = Frame.Buffer.Data;
  Frame.Size = Frame.Buffer.Size;
  if (CaptureCanceled()) {
    Recycle(Frame);
    return TTakeResult::trDropped;
  }
  return TTakeResult::trTaken;
}

void TFrameStore::Recycle(TTakenFrame& Frame) {
  if (Frame.Buffer.Memory) ReturnBuffer(std::move(Frame.Buffer));
  Frame.Buffer = TFrameBuffer{};
  Frame.Bytes = nullptr;
  Frame.Size = 0;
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
