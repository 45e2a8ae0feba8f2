#include "capture/encode_thread.h"

#include "capture/capture_thread.h"
#include "capture/recording.h"
#include "core/sound_queue.h"
#include "core/translate.h"
#include "platform/posix/timing.h"
#include "video/avi_compressor.h"

namespace qc {

namespace {
// While the store is empty the thread looks again this often.
constexpr uint32_t kIdleSleepMs = 500;
// After the last frame the sound side closes its queue once its sink has stopped; a sound side
// that never does must not keep the file open for ever.
constexpr std::chrono::seconds kSoundCloseWait{10};
const char* const kFrameWriteFailed =
    QC_TRANSLATE_NOOP("Engine", "フレームの書き込みに失敗しました。");
}  // namespace

void TEncodeThread::Execute() {
  TRecording& r = Rec;
  TAVICompressor& avi = *r.AviCompressor;
  const TFrameLayout& layout = r.Layout;
  // 8- and 16-bit frames are widened into this one buffer; the others go to the writer as stored.
  const TPixelFormat writerFormat = layout.WriterBitCount == 32 ? pf32bit : pf24bit;
  const bool widen = layout.Format != writerFormat;
  const TBitmapView wide{nullptr, layout.Width, layout.Height,
                         RowStride(layout.Width, writerFormat), writerFormat};
  TFrameBuffer work;
  bool writeFailed = false;
  TSoundQueue* const sound = r.AudioBytesPerSecond > 0 ? r.SoundQueue.get() : nullptr;
  // Sound is interleaved about every half second, in whole units of its format.
  const size_t soundPiece = r.AudioBytesPerSecond / 2;
  const auto addSound = [&](const std::vector<uint8_t>& bytes) {
    const bool ok = bytes.empty() || avi.AddAudio(bytes.data(), bytes.size()) == 0;
    r.FileBytes = avi.FileBytes();
    return ok;
  };
  try {
    if (widen) work.Resize(wide.Stride * static_cast<size_t>(wide.Height));
    for (;;) {
      const uint32_t n = r.Store.Count();
      if (Capture.Terminated()) {
        StatusText = std::to_string(n) + " Frame";
        const std::string text = StatusText;
        r.OnMainThread([text](IEngineHost& host) { host.ShowStatus(text); });
      }
      if (n == 0 && Terminated()) break;
      if (n == 0) {
        platform::SleepMilliseconds(kIdleSleepMs);
        continue;
      }
      if (r.BeforeEachTake) r.BeforeEachTake();
      TTakenFrame frame;
      const TTakeResult taken = r.Store.Take(frame);
      if (taken == TTakeResult::trLeave) break;
      if (taken != TTakeResult::trTaken) continue;
      const uint8_t* bits = frame.Bytes;
      size_t size = frame.Size;
      if (widen) {
        TBitmapView to = wide;
        to.Bits = work.Data;
        try {
          if (frame.Size < layout.FrameSize) throw EBitmapError("a stored frame is short");
          WidenRows(to, frame.Bytes, layout.Stride, layout.Format);
        } catch (...) {
          r.Store.Recycle(frame);
          throw;
        }
        bits = work.Data;
        size = work.Size;
      }
      // A stored buffer may go to the codec as it lies; it returns to the store's spares once
      // the codec lets go of it.
      const int32_t added = avi.AddFrame(bits, size, widen ? nullptr : frame.Buffer);
      r.Store.Recycle(frame);
      if (added != 0) {
        writeFailed = true;
        break;
      }
      ++r.FramesWritten;
      r.FileBytes = avi.FileBytes();
      if (sound && !addSound(sound->Take(soundPiece))) {
        writeFailed = true;
        break;
      }
    }
    // The rest of the sound, up to the stop; a cancelled capture keeps no more of it.
    if (sound && !writeFailed && !r.Store.CaptureCanceled()) {
      sound->WaitClosed(kSoundCloseWait);
      if (!addSound(sound->Take(0))) writeFailed = true;
    }
  } catch (...) {
    avi.CloseFile();
    throw;
  }
  avi.CloseFile();
  if (writeFailed) {
    // The file is closed, so what was written plays; then the program ends.
    r.OnMainThread([](IEngineHost& host) {
      host.ShowMessage(Tr("Engine", kFrameWriteFailed));
      host.FrameWriteFailed();
    });
  }
}

}  // namespace qc
