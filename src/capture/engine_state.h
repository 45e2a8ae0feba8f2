#pragma once
// The engine's unit-wide state, shared by the engine routines and its two threads. Only the
// capture engine's own files include this.

#include <atomic>
#include <memory>

#include "capture/capture_engine.h"
#include "capture/frame_store.h"
#include "platform/capture_source.h"
#include "video/avi_compressor.h"
#include "video/bitmap.h"

namespace qc {

class TCaptureThread;
class TEncodeThread;

namespace engine {

extern IEngineHost* Host;
extern ICodecChooser* Chooser;
extern std::unique_ptr<TAVICompressor> AviCompressor;
extern TBitmap FrameBitmap;
extern TFrameStore FrameStore;
extern uint32_t FrameCapacityValue;
// The size of a frame's BMP image and where its pixel rows begin in it (fixed per recording).
extern size_t FrameSize;
extern size_t FramePixelOffset;
extern bool RecordingPreparedFlag;
extern std::unique_ptr<TCaptureThread> CaptureThread;
extern std::unique_ptr<TEncodeThread> EncodeThread;
// Where frames are copied from; made by SetUpCaptureSource, released on the main thread by
// ReleaseSourceDC at the end of capture.
extern std::unique_ptr<platform::TCaptureSource> SourceDC;

extern std::atomic<uint64_t> FramesCaptured;
extern std::atomic<uint64_t> FramesWritten;

// The millisecond clock and its sleep (replaced by tests).
uint32_t ClockMilliseconds();
void ClockSleep(uint32_t Milliseconds);

// Test seam: called by the encode thread before it takes each frame (holds it back in tests).
extern std::function<void()> BeforeEachTake;

// Runs a host call on the main thread and waits for it.
void OnMainThread(const std::function<void(IEngineHost&)>& Step);

// Decides the source and the rectangles of CaptureSetting and makes SourceDC (main thread).
void SetUpCaptureSource();

}  // namespace engine
}  // namespace qc
