#pragma once
// The frame store between the capture thread and the encode thread: a first-in, first-out
// buffer of whole frames, each the BMP image of the frame bitmap. In-process it is a list of
// byte buffers guarded by FrameLock; with the memory server it is a TSharedMemoryStream whose
// blocks live in stowhold.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

namespace qc {

class TBitmap;
class TSharedMemoryStream;

// One frame's BMP image in memory of its own, allocated without being cleared first (every byte
// is written by the save) and reused for later frames. The pixel rows are placed where the AVI
// writer hands them to the disk without copying them.
struct TFrameBuffer {
  struct TFree {
    void operator()(uint8_t* p) const;
  };
  std::unique_ptr<uint8_t, TFree> Memory;
  uint8_t* Data = nullptr;  // the image, inside Memory
  size_t Size = 0;
  size_t Capacity = 0;      // from Data on
  // Room for n bytes whose pixel rows start at pixelOffset; the bytes are left as they are when
  // the memory is kept.
  void Resize(size_t n, size_t pixelOffset);
};

// A frame handed to the encode thread: its bytes stay valid until Recycle (in-process) or the
// next take (memory server).
struct TTakenFrame {
  const uint8_t* Bytes = nullptr;
  size_t Size = 0;
  TFrameBuffer Buffer;  // in-process: owns Bytes
};

enum class TTakeResult {
  trTaken,      // a frame was taken
  trEmpty,      // nothing was stored
  trDropped,    // the capture was cancelled: the frame was discarded without loading
  trLeave,      // leave the loop now (cancel in memory-server mode, or the server is gone)
  trFailed,     // this fetch failed; no frame was loaded (try again on the next pass)
};

enum class TPutResult {
  prStored,
  prNotStored,   // the server did not take it (full or late); the count check stops capture
  prServerGone,  // the memory server has ended: capture must stop
};

// Thread-safe as documented per method: one capture thread puts, one encode thread takes, the
// main thread creates and releases.
class TFrameStore {
 public:
  TFrameStore();
  ~TFrameStore();

  // Main thread, while no capture thread runs: the memory-server stream of this recording
  // (owned from now on) or null for the in-process list. Drops frames of an earlier recording.
  void Reset(std::unique_ptr<TSharedMemoryStream> Shared);
  // Main thread, while no capture thread runs: ends the memory server, drops every frame.
  void Release();
  bool UsesServer() const { return Shared != nullptr; }
  TSharedMemoryStream* SharedFrameStream() const { return Shared.get(); }

  // Any thread. Frames held now.
  uint32_t Count() const;
  // Capture thread. Stores the frame's BMP image.
  TPutResult Put(const TBitmap& Frame);
  // Encode thread. Takes the oldest frame; Recycle it once it has been used.
  TTakeResult Take(TTakenFrame& Frame);
  void Recycle(TTakenFrame& Frame);

  // Any thread. The cancel flag of the running capture.
  void SetCaptureCanceled(bool Value);
  bool CaptureCanceled() const;

  // Why the memory server ended, once it has; empty otherwise.
  std::string ServerEndedMessage() const;

 private:
  TFrameBuffer SpareBuffer();
  void ReturnBuffer(TFrameBuffer&& Buffer);

  // FrameLock guards FrameList and CaptureCanceledFlag; no other lock is taken while it is held,
  // and no frame is saved or loaded under it.
  mutable std::shared_mutex FrameLock;
  std::deque<TFrameBuffer> FrameList;
  bool CaptureCanceledFlag = false;

  // Buffers of frames already written, kept for the next frames so a recording does not
  // allocate a frame's worth of memory per frame. Its own small lock, never nested.
  std::mutex SpareLock;
  std::vector<TFrameBuffer> Spare;

  std::unique_ptr<TSharedMemoryStream> Shared;
  TFrameBuffer PutBuffer;  // capture thread's serialisation buffer (server mode)
};

}  // namespace qc
