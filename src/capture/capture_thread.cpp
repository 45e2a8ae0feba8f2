#include "capture/capture_thread.h"

#include <optional>

#include "capture/encode_thread.h"
#include "capture/engine_state.h"
#include "capture/pointer_overlay.h"
#include "platform/posix/timing.h"
#include "video/resample.h"

namespace qc {

namespace {

TPixels32 AsPixels(const platform::TPictureView& v) {
  return TPixels32{v.Bits, v.Stride, v.Width, v.Height};
}

const char* const kServerGoneMessage = "メモリサーバーが終了したため、キャプチャを停止しました。";

}  // namespace

void TCaptureThread::Execute() {
  using namespace engine;
  OnTerminate = [](TThread*) {
    if (Host) Host->CaptureThreadTerminate();
  };
  FrameStore.SetCaptureCanceled(false);

  struct CleanUp {
    TCaptureThread& Self;
    ~CleanUp() {
      // Every way out: the encode thread writes what is stored, then the source goes.
      if (EncodeThread) {
        EncodeThread->SetPriority(3);
        EncodeThread->Terminate();
        EncodeThread->Start();  // a thread never started ends at once
        EncodeThread->WaitFor();
      }
      FrameBitmap.SetSize(0, 0);
      OnMainThread([](IEngineHost&) { SourceDC.reset(); });
    }
  } cleanUp{*this};
  platform::TTimerResolution timerResolution;

  TakeFrames();

  if (FrameStore.CaptureCanceled()) {
    CanceledFlag = true;
    OnTerminate = nullptr;  // the cancel path finishes the recording itself
  }
}

void TCaptureThread::TakeFrames() {
  using namespace engine;
  TCaptureSetting& s = CaptureSetting;
  // This recording's pointer, released when capture ends.
  const std::unique_ptr<TPointerOverlay> pointer = std::move(PointerOverlay);
  const double interval = 1000.0 / s.FPS;
  const uint32_t sleepTime = static_cast<uint32_t>(interval / 3);
  double sum = 0;
  TBitmap rawBitmap, scaledBitmap;
  const bool scaled = s.SourceWidth != s.DestWidth || s.SourceHeight != s.DestHeight;
  int rawX = 0, rawY = 0, rawW = 0, rawH = 0;
  if (scaled) {
    rawBitmap.SetPixelFormat(pf32bit);
    rawBitmap.SetSize(s.SourceWidth, s.SourceHeight);
    scaledBitmap.SetPixelFormat(pf32bit);
    scaledBitmap.SetSize(s.DestWidth, s.DestHeight);
    rawX = s.MirrorHorz ? s.SourceWidth : 0;
    rawW = s.MirrorHorz ? -s.SourceWidth : s.SourceWidth;
    rawY = s.MirrorVert ? s.SourceHeight : 0;
    rawH = s.MirrorVert ? -s.SourceHeight : s.SourceHeight;
  } else {
    if (s.MirrorVert) {
      s.DestY += s.DestHeight;
      s.DestHeight = -s.DestHeight;
    }
    if (s.MirrorHorz) {
      s.DestX += s.DestWidth;
      s.DestWidth = -s.DestWidth;
    }
  }
  const bool nothingToCopy = s.SourceWidth <= 0 || s.SourceHeight <= 0 || s.DestWidth == 0 || s.DestHeight == 0;
  const platform::TRect sourceRect{s.SourceX, s.SourceY, s.SourceWidth, s.SourceHeight};

  EncodeThread->SetPriority(s.EncodePriority);
  EncodeThread->Start();

  const uint32_t start = ClockMilliseconds();
  while (!Terminated()) {
    if (FrameStore.Count() >= FrameCapacityValue) {
      OnMainThread([](IEngineHost& host) { host.StoreFullStop(); });
      break;
    }
    const uint32_t elapsed = ClockMilliseconds() - start;
    if (elapsed < sum) {
      ClockSleep(sleepTime);
      continue;
    }
    std::optional<platform::TPictureView> picture;
    if (!nothingToCopy && SourceDC) picture = SourceDC->Grab(sourceRect);
    if (picture) {
      // A source without a picture this time (a window that has gone) leaves the frame as it was.
      if (scaled) {
        DrawPixels32(rawBitmap, rawX, rawY, rawW, rawH, AsPixels(*picture));
        if (pointer) pointer->Draw(rawBitmap, rawX, rawY, rawW, rawH, AsPixels(*picture));
        if (s.PixelFormat == pf8bit)
          StretchNearest(s.DestWidth, s.DestHeight, rawBitmap, 0, 0, s.SourceWidth, s.SourceHeight, 0, 0, scaledBitmap);
        else
          StretchSmooth(s.DestWidth, s.DestHeight, rawBitmap, 0, 0, s.SourceWidth, s.SourceHeight, 0, 0, scaledBitmap);
        DrawPixels32(FrameBitmap, s.DestX, s.DestY, s.DestWidth, s.DestHeight, scaledBitmap.Pixels32());
      } else {
        DrawPixels32(FrameBitmap, s.DestX, s.DestY, s.DestWidth, s.DestHeight, AsPixels(*picture));
        if (pointer) pointer->Draw(FrameBitmap, s.DestX, s.DestY, s.DestWidth, s.DestHeight, AsPixels(*picture));
      }
    }
    const TPutResult put = FrameStore.Put(FrameBitmap);
    ++FramesCaptured;
    if (put == TPutResult::prServerGone) {
      // The memory server has ended (killed, out of memory): no frame can be stored any more.
      // Stop as a full store does, and say why once.
      OnMainThread([](IEngineHost& host) {
        host.ShowMessage(kServerGoneMessage);
        host.StoreFullStop();
      });
      break;
    }
    sum += interval;
  }
}

}  // namespace qc
