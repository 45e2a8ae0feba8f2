#pragma once
// The frame store between the capture thread and the encode thread: a first-in, first-out
// buffer of whole frames. A frame is the pixel rows of one picture, bottom row first, in the
// recording's frame layout (TFrameLayout), drawn by the capture thread straight into the buffer
// that is stored. In-process the store is a list of such buffers guarded by FrameLock; with the
// memory server it is a TSharedMemoryStream whose blocks live in stowhold: frames are drawn into
// its write view and written from its read view, so the server's own two copies are the only
// ones a frame costs there.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "platform/posix/page_block.h"

namespace qc {

class TSharedMemoryStream;

// One frame's rows in memory of their own, placed where the AVI writer hands them to the disk
// without copying them.
struct TFrameBuffer {
  platform::TPageBlock Memory;
  uint8_t* Data = nullptr;  // the rows, inside Memory
  size_t Size = 0;
  size_t Capacity = 0;  // from Data on
  // Room for n bytes; the bytes are left as they are when the memory is kept, and are zero (black)
  // when it is new.
  void Resize(size_t n);
};

// A frame buffer shared by the store, the taker and the capture thread (which keeps the newest
// one, to store again when a grab brings nothing). When the last holder lets go, the buffer
// returns to the store's spares.
using TFramePtr = std::shared_ptr<TFrameBuffer>;

// A frame handed to the encode thread: its bytes stay valid until Recycle (in-process) or the
// next take (memory server).
struct TTakenFrame {
  const uint8_t* Bytes = nullptr;
  size_t Size = 0;
  TFramePtr Buffer;  // in-process: holds Bytes
};

enum class TTakeResult {
  trTaken,    // a frame was taken
  trEmpty,    // nothing was stored
  trDropped,  // the capture was cancelled: the frame was discarded without being written
  trLeave,    // leave the loop now (cancel in memory-server mode, or the server is gone)
  trFailed,   // this fetch failed; nothing was taken (try again on the next pass)
};

enum class TPutResult {
  prStored,
  prNotStored,   // the server did not take it (full or late); the count check stops capture
  prServerGone,  // the memory server has ended: capture must stop
};

// Thread-safe as documented per method: one capture thread puts, one encode thread takes, the
// main thread resets and releases.
class TFrameStore {
 public:
  TFrameStore();
  ~TFrameStore();

  // Main thread, while no capture thread runs: frames of frameBytes bytes, kept in the
  // memory-server stream shared (owned from now on) or, when null, in-process. Drops the frames
  // and spares of an earlier recording. maxFrames is the most frames the store will hold (0: not
  // known); as many freed buffers are kept for reuse.
  void Reset(std::unique_ptr<TSharedMemoryStream> shared, size_t frameBytes,
             uint32_t maxFrames = 0);
  // Main thread, while no capture thread runs: ends the memory server, drops every frame.
  void Release();
  bool UsesServer() const { return Shared != nullptr; }
  // The size of a memory-server block for frames of frameBytes: a frame lies a few bytes into its
  // block, so that in the views, which start at a page, it is placed as the AVI writer wants it.
  static size_t ServerBlockBytes(size_t frameBytes);
  TSharedMemoryStream* SharedFrameStream() const { return Shared.get(); }
  size_t FrameBytes() const { return FrameSize; }

  // Any thread. Frames held now.
  uint32_t Count() const;
  // Capture thread. A buffer to draw the next frame into. Its pixels are those of an earlier
  // frame of this recording, or black: what a frame does not draw keeps what every frame drew
  // there before.
  TFramePtr NewFrame();
  // Capture thread. Stores Frame (a buffer of NewFrame; the same one may be stored again).
  TPutResult Put(const TFramePtr& frame);
  // Encode thread. Takes the oldest frame; Recycle it once it has been used.
  TTakeResult Take(TTakenFrame& frame);
  void Recycle(TTakenFrame& frame);

  // Any thread. The cancel flag of the running capture.
  void SetCaptureCanceled(bool value);
  bool CaptureCanceled() const;

  // Why the memory server ended, once it has; empty otherwise.
  std::string ServerEndedMessage() const;

 private:
  struct TSpares;

  // FrameLock guards FrameList and CaptureCanceledFlag; no other lock is taken while it is held,
  // and no frame is drawn or written under it.
  mutable std::shared_mutex FrameLock;
  std::deque<TFramePtr> FrameList;
  bool CaptureCanceledFlag = false;

  // Buffers of frames already written, kept for the next frames so a recording does not
  // allocate a frame's worth of memory per frame. Shared with every buffer handed out, which
  // comes back to it when its last holder lets go.
  std::shared_ptr<TSpares> Spares;

  std::unique_ptr<TSharedMemoryStream> Shared;
  size_t FrameSize = 0;
  TFramePtr PutBuffer;  // server mode: the frame's place in the write view
};

}  // namespace qc
