#pragma once
// One recording object: everything the capture engine keeps between a preparation and the end
// of a recording (the setting, the AVI writer, the frame store and its layout, the source, the
// two threads, the counters), owned in one place and handed to both threads. The engine routines
// of capture_engine.h forward to one such object; tests build and throw away their own.
//
// States: Idle -> (PrepareRecording) Prepared -> (StartRecording) Capturing ->
// (StopRecording(true)) Draining -> Finished -> (StopRecording(false)) Idle; CancelWaiting:
// Prepared -> Idle; CancelCapture: Capturing/Draining -> Idle. Every routine runs on the main
// thread.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "capture/capture_engine.h"
#include "capture/engine_host.h"
#include "capture/frame_store.h"
#include "core/capture_setting.h"
#include "core/picture_span.h"
#include "video/bitmap.h"

namespace qc {

class TPendingFile;
class TSoundQueue;

class ICodecChooser;
class TAVICompressor;
class TCaptureThread;
class TEncodeThread;
namespace platform {
class TCaptureSource;
}

// How a recording's frames lie in the frame store: rows bottom-up, Stride bytes apart, at
// Format's depth: the recording's 8 or 16 bits, or for a 24-bit recording the rows the AVI
// writer's codec takes (24 or 32 bits), so that such a frame goes to the writer as it is.
struct TFrameLayout {
  int Width = 0;
  int Height = 0;
  TPixelFormat Format = pf24bit;
  size_t Stride = 0;
  size_t FrameSize = 0;          // Stride × Height
  uint16_t WriterBitCount = 24;  // what AddFrame takes (24 or 32); 8- and 16-bit rows are widened
};

// The frame layout of a recording at Setting's size and depth whose writer takes rows of
// writerBitCount bits.
TFrameLayout FrameLayoutFor(const TCaptureSetting& setting, uint16_t writerBitCount);

// Where sources come from unless a test says otherwise: the session's display. The factory
// keeps its connection to the display for as long as it lives.
TCaptureSourceFactory DisplaySourceFactory();

class TRecording {
 public:
  // host receives the messages and steps; chooser is asked for the codec when the AVI file is
  // opened. Both must outlive the object.
  TRecording(IEngineHost* host, ICodecChooser* chooser);
  // Ends a recording still running (stops capture, drains, closes the file, ends the memory
  // server).
  ~TRecording();
  TRecording(const TRecording&) = delete;
  TRecording& operator=(const TRecording&) = delete;

  uint32_t PrepareRecording(const TCaptureSetting& setting);
  void StartRecording();
  void StopRecording(bool noWait);
  void CancelCapture();
  void CancelWaiting();
  bool IsCapturing() const { return CaptureThread != nullptr; }
  bool RecordingPrepared() const { return Prepared; }
  uint32_t FrameCapacity() const { return Capacity; }
  TRecordingProgress RecordingProgress() const;
  // True once the running capture thread has left its loop (stopped, store full, or failed) and
  // waits for the encode thread to empty the store.
  bool CaptureLoopLeft() const;

  // The current recording's setting: copied in by PrepareRecording, its rectangles decided when
  // capture starts. Neither thread changes it.
  const TCaptureSetting& CaptureSetting() const { return Setting; }
  const TFrameLayout& FrameLayout() const { return Layout; }
  TFrameStore& FrameStore() { return Store; }

  // Seams: the free physical memory figure, the millisecond clock with its sleep, where
  // StartRecording gets its source (empty functions restore the defaults), and a step the
  // encode thread runs before it takes each frame.
  void SetMemoryStatusSource(std::function<uint64_t()> availablePhysicalBytes);
  void SetClock(TEngineClock clock) { Clock = std::move(clock); }
  void SetCaptureSourceFactory(TCaptureSourceFactory factory);
  void SetBeforeEachTake(std::function<void()> step) { BeforeEachTake = std::move(step); }
  // Where the sound of a recording prepared with sound in its AVI file comes from; given after
  // PrepareRecording and before StartRecording (main thread). Without one the sound stream stays
  // empty.
  void SetSoundQueue(std::shared_ptr<TSoundQueue> queue) { SoundQueue = std::move(queue); }
  // The stretch of time the running (or last) recording's picture covers; made by
  // StartRecording, null before.
  std::shared_ptr<const TPictureSpan> PictureSpan() const { return Span; }

 private:
  friend class TCaptureThread;
  friend class TEncodeThread;

  // Decides the source and the rectangles of Setting and makes Source (main thread).
  void SetUpCaptureSource();
  // Runs a host call on the main thread and waits for it.
  void OnMainThread(const std::function<void(IEngineHost&)>& step);
  uint32_t ClockMilliseconds() const;
  void ClockSleep(uint32_t milliseconds) const;

  IEngineHost* Host;
  ICodecChooser* Chooser;
  std::unique_ptr<TAVICompressor> AviCompressor;
  // The prepared recording's AVI file until capture starts: the user's file is replaced only then.
  std::unique_ptr<TPendingFile> PendingAvi;
  TCaptureSetting Setting;
  TFrameLayout Layout;
  TFrameStore Store;
  uint32_t Capacity = 0;
  bool Prepared = false;
  // Where frames are copied from; made by SetUpCaptureSource, released on the main thread at
  // the end of capture.
  std::unique_ptr<platform::TCaptureSource> Source;
  // The pointer drawn over Source's pictures, when asked for; the capture thread takes it over.
  std::unique_ptr<TPointerOverlay> Pointer;
  std::unique_ptr<TCaptureThread> CaptureThread;
  std::unique_ptr<TEncodeThread> EncodeThread;
  std::atomic<uint64_t> FramesCaptured{0};
  std::atomic<uint64_t> FramesWritten{0};
  std::atomic<uint64_t> FileBytes{0};
  // The sound for the AVI file's second stream and its data rate (0: no sound stream).
  std::shared_ptr<TSoundQueue> SoundQueue;
  uint32_t AudioBytesPerSecond = 0;
  // When the picture starts and ends, for the sound to follow; written by the capture thread.
  std::shared_ptr<TPictureSpan> Span;

  std::function<uint64_t()> MemoryStatus;
  TEngineClock Clock;
  TCaptureSourceFactory Factory;
  std::function<void()> BeforeEachTake;
};

}  // namespace qc
