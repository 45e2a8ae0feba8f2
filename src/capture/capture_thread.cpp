#include "capture/capture_thread.h"

#include <cmath>
#include <optional>

#include "capture/encode_thread.h"
#include "capture/pointer_overlay.h"
#include "capture/recording.h"
#include "core/translate.h"
#include "platform/capture_source.h"
#include "platform/posix/timing.h"
#include "video/resample.h"

namespace qc {

namespace {

TPixels32 AsPixels(const platform::TPictureView& v) {
  return TPixels32{v.Bits, v.Stride, v.Width, v.Height};
}

const char* const kServerGoneMessage =
    QC_TRANSLATE_NOOP("Engine", "メモリサーバーが終了したため、キャプチャを停止しました。");

}  // namespace

void TCaptureThread::Execute() {
  TRecording& r = Rec;
  OnTerminate = [&r](TThread*) {
    if (r.Host) r.Host->CaptureThreadTerminate();
  };
  r.Store.SetCaptureCanceled(false);

  struct CleanUp {
    TCaptureThread& Self;
    ~CleanUp() {
      Self.LoopLeftFlag = true;
      TRecording& r = Self.Rec;
      // The picture lasts as many frame intervals as frames were taken; the sound ends there
      // (before the wait below: the AVI writer waits for the sound's last piece).
      if (r.Span) {
        if (r.Span->Begin() == TPictureSpan::kUnknown) r.Span->SetBegin(TPictureSpan::Now());
        const double frames = static_cast<double>(r.FramesCaptured.load());
        r.Span->SetEnd(r.Span->Begin() + std::llround(frames * 1e9 / r.Setting.FPS));
      }
      // Every way out: the encode thread writes what is stored, then the source goes.
      if (r.EncodeThread) {
        r.EncodeThread->SetPriority(3);
        r.EncodeThread->Terminate();
        r.EncodeThread->Start();  // a thread never started ends at once
        r.EncodeThread->WaitFor();
      }
      r.OnMainThread([&r](IEngineHost&) { r.Source.reset(); });
    }
  } cleanUp{*this};
  platform::TTimerResolution timerResolution;

  TakeFrames();

  if (r.Store.CaptureCanceled()) {
    CanceledFlag = true;
    OnTerminate = nullptr;  // the cancel path finishes the recording itself
  }
}

void TCaptureThread::TakeFrames() {
  TRecording& r = Rec;
  const TCaptureSetting& s = r.Setting;
  const TFrameLayout& layout = r.Layout;
  // This recording's pointer, released when capture ends.
  const std::unique_ptr<TPointerOverlay> pointer = std::move(r.Pointer);
  const double interval = 1000.0 / s.FPS;
  const uint32_t sleepTime = static_cast<uint32_t>(interval / 3);
  double sum = 0;
  TBitmap rawBitmap, scaledBitmap;
  const bool scaled = s.SourceWidth != s.DestWidth || s.SourceHeight != s.DestHeight;
  int rawX = 0, rawY = 0, rawW = 0, rawH = 0;
  // Mirroring without scaling runs the copy into the frame backwards along that axis.
  int destX = s.DestX, destY = s.DestY, destW = s.DestWidth, destH = s.DestHeight;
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
      destY += destH;
      destH = -destH;
    }
    if (s.MirrorHorz) {
      destX += destW;
      destW = -destW;
    }
  }
  const bool nothingToCopy =
      s.SourceWidth <= 0 || s.SourceHeight <= 0 || s.DestWidth == 0 || s.DestHeight == 0;
  const platform::TRect sourceRect{s.SourceX, s.SourceY, s.SourceWidth, s.SourceHeight};
  // The frame stored last: stored again while the source has no picture.
  TFramePtr last;

  r.EncodeThread->SetPriority(s.EncodePriority);
  r.EncodeThread->Start();

  const uint32_t start = r.ClockMilliseconds();
  // Frame k is due k intervals after this moment, and the video plays it there: the sound's
  // first sample is the one captured now.
  if (r.Span) r.Span->SetBegin(TPictureSpan::Now());
  while (!Terminated()) {
    if (r.Store.Count() >= r.Capacity) {
      r.OnMainThread([](IEngineHost& host) { host.StoreFullStop(); });
      break;
    }
    const uint32_t elapsed = r.ClockMilliseconds() - start;
    if (elapsed < sum) {
      r.ClockSleep(sleepTime);
      continue;
    }
    std::optional<platform::TPictureView> picture;
    if (!nothingToCopy && r.Source) picture = r.Source->Grab(sourceRect);
    TFramePtr frame = last;
    if (picture || !frame) {
      // One pass from the picture into the stored rows, at the store's depth. What the frame does
      // not draw keeps what every frame of this recording drew there: black.
      frame = r.Store.NewFrame();
      const TBitmapView view{frame->Data, layout.Width, layout.Height, layout.Stride,
                             layout.Format};
      if (picture && scaled) {
        DrawPixels32(rawBitmap, rawX, rawY, rawW, rawH, AsPixels(*picture));
        if (pointer) pointer->Draw(rawBitmap.View(), rawX, rawY, rawW, rawH, AsPixels(*picture));
        if (s.PixelFormat == pf8bit)
          StretchNearest(s.DestWidth, s.DestHeight, rawBitmap, 0, 0, s.SourceWidth, s.SourceHeight,
                         0, 0, scaledBitmap);
        else
          StretchSmooth(s.DestWidth, s.DestHeight, rawBitmap, 0, 0, s.SourceWidth, s.SourceHeight,
                        0, 0, scaledBitmap);
        DrawPixels32(view, s.DestX, s.DestY, s.DestWidth, s.DestHeight, scaledBitmap.Pixels32());
      } else if (picture) {
        DrawPixels32(view, destX, destY, destW, destH, AsPixels(*picture));
        if (pointer) pointer->Draw(view, destX, destY, destW, destH, AsPixels(*picture));
      }
    }
    const TPutResult put = r.Store.Put(frame);
    last = std::move(frame);
    ++r.FramesCaptured;
    if (r.Span) r.Span->SetCovered(r.Span->Begin() + std::llround((sum + interval) * 1e6));
    if (put == TPutResult::prServerGone) {
      // The memory server has ended (killed, out of memory): no frame can be stored any more.
      // Stop as a full store does, and say why once.
      r.OnMainThread([](IEngineHost& host) {
        host.ShowMessage(Tr("Engine", kServerGoneMessage));
        host.StoreFullStop();
      });
      break;
    }
    sum += interval;
  }
}

}  // namespace qc
