#pragma once
// A PipeWire video stream from the screen-cast portal that keeps only the newest frame,
// converted to the 32-bit blue-green-red-unused order the capture engine takes. Internal to the
// portal source.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/picture.h"

namespace qc::platform::portal {

class TPipeWireStream {
 public:
  // Connects through remoteFd (taken over, closed in every case) to node nodeId and keeps frames
  // of width × height (the capture area; a frame of another size is cut or padded with black).
  // With 0 × 0 the stream's first format decides the area (see WaitForSize).
  // Throws std::runtime_error when PipeWire cannot be reached.
  TPipeWireStream(int remoteFd, uint32_t nodeId, int32_t width, int32_t height);
  ~TPipeWireStream();
  TPipeWireStream(const TPipeWireStream&) = delete;
  TPipeWireStream& operator=(const TPipeWireStream&) = delete;

  // Waits up to timeout for the stream's format and returns its size (0 × 0 when none came).
  // Thread-safe.
  TRect WaitForSize(std::chrono::milliseconds timeout);

  // Thread-safe. The area frames are kept at (0 × 0 until decided).
  TRect Area() const;

  // One thread at a time (the capture thread). The newest frame, or the one before when no newer
  // came, or black before the first; owned by the stream, valid until the next call.
  TPictureView Newest();

  // Thread-safe. Frames received so far.
  uint64_t FramesReceived() const;
  // Thread-safe. Why the stream stopped, or "" while it is fine.
  std::string Failure() const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> Impl;
};

}  // namespace qc::platform::portal
