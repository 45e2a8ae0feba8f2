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

enum class TTakeResult {
  trTaken,      // a frame was loaded into the bitmap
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
  // Encode thread. Takes the oldest frame and loads it into Into as 24 bits per pixel.
  TTakeResult Take(TBitmap& Into);

  // Any thread. The cancel flag of the running capture.
  void SetCaptureCanceled(bool Value);
  bool CaptureCanceled() const;

  // Why the memory server ended, once it has; empty otherwise.
  std::string ServerEndedMessage() const;

 private:
  std::vector<uint8_t> SpareBuffer();
  void ReturnBuffer(std::vector<uint8_t>&& Buffer);

  // FrameLock guards FrameList and CaptureCanceledFlag; no other lock is taken while it is held,
  // and no frame is saved or loaded under it.
  mutable std::shared_mutex FrameLock;
  std::deque<std::vector<uint8_t>> FrameList;
  bool CaptureCanceledFlag = false;

  // Buffers of frames already written, kept for the next frames so a recording does not
  // allocate a frame's worth of memory per frame. Its own small lock, never nested.
  std::mutex SpareLock;
  std::vector<std::vector<uint8_t>> Spare;

  std::unique_ptr<TSharedMemoryStream> Shared;
  std::vector<uint8_t> PutBuffer;  // capture thread's serialisation buffer (server mode)
};

}  // namespace qc
