#include "capture/encode_thread.h"

#include "capture/capture_thread.h"
#include "capture/engine_state.h"
#include "platform/posix/timing.h"

namespace qc {

namespace {
// While the store is empty the thread looks again this often.
constexpr uint32_t kIdleSleepMs = 500;
const char* const kFrameWriteFailed = "フレームの書き込みに失敗しました。";
}  // namespace

void TEncodeThread::Execute() {
  using namespace engine;
  TBitmap work;  // every frame is loaded into this one bitmap, as 24 bits
  bool writeFailed = false;
  try {
    for (;;) {
      const uint32_t n = FrameStore.Count();
      if (Capture.Terminated()) {
        StatusText = std::to_string(n) + " Frame";
        const std::string text = StatusText;
        OnMainThread([text](IEngineHost& host) { host.ShowStatus(text); });
      }
      if (n == 0 && Terminated()) break;
      if (n == 0) {
        platform::SleepMilliseconds(kIdleSleepMs);
        continue;
      }
      if (BeforeEachTake) BeforeEachTake();
      TTakenFrame frame;
      const TTakeResult taken = FrameStore.Take(frame);
      if (taken == TTakeResult::trLeave) break;
      if (taken != TTakeResult::trTaken) continue;
      const uint8_t* bits;
      size_t size;
      if (CaptureSetting.PixelFormat == pf24bit && frame.Size == FrameSize && FramePixelOffset < frame.Size) {
        // A 24-bit frame's rows are what the writer takes: no conversion, no copy.
        bits = frame.Bytes + FramePixelOffset;
        size = frame.Size - FramePixelOffset;
      } else {
        try {
          work.LoadFromBytesAs(pf24bit, frame.Bytes, frame.Size);
        } catch (...) {
          FrameStore.Recycle(frame);
          throw;
        }
        bits = work.Bits();
        size = work.ImageSize();
      }
      const int32_t added = AviCompressor->AddFrame(bits, size);
      FrameStore.Recycle(frame);
      if (added != 0) {
        writeFailed = true;
        break;
      }
      ++FramesWritten;
    }
  } catch (...) {
    AviCompressor->CloseFile();
    throw;
  }
  AviCompressor->CloseFile();
  if (writeFailed) {
    // The file is closed, so what was written plays; then the program ends.
    OnMainThread([](IEngineHost& host) {
      host.ShowMessage(kFrameWriteFailed);
      host.FrameWriteFailed();
    });
  }
}

}  // namespace qc
