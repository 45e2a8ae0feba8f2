/*
 * Routes the window's engine calls to the capture engine's routines when QC_APP_HAVE_ENGINE is
 * set. Otherwise local versions keep an empty profile list, do nothing when started or stopped,
 * report nothing as capturing or prepared, and remember the host only so that preparing can report
 * failure.
 */
#include "app/engine_access.h"

#include "core/profile_store.h"

#if QC_APP_HAVE_ENGINE
#include "capture/capture_engine.h"
#endif

namespace qc::app {

#if QC_APP_HAVE_ENGINE

TCaptureSettingList& Profiles() { return SettingList; }
void EngineInit(IEngineHost* host, ICodecChooser* chooser) { InitCaptureEngine(host, chooser); }
void EngineDone() { DoneCaptureEngine(); }
uint32_t EnginePrepare(const TCaptureSetting& setting) { return PrepareRecording(setting); }
void EngineStart() { StartRecording(); }
void EngineStop(bool noWait) { StopRecording(noWait); }
void EngineCancelCapture() { CancelCapture(); }
void EngineCancelWaiting() { CancelWaiting(); }
bool EngineCapturing() { return IsCapturing(); }
bool EnginePrepared() { return RecordingPrepared(); }
// Only the FramesWaiting count of the engine's progress reaches the window.
uint64_t EngineFramesWaiting() { return RecordingProgress().FramesWaiting; }

#else

namespace {
TCaptureSettingList FallbackList;
IEngineHost* FallbackHost = nullptr;
}  // namespace

TCaptureSettingList& Profiles() { return FallbackList; }
void EngineInit(IEngineHost* host, ICodecChooser*) {
  FallbackHost = host;
  InitProgramFolder();
}
void EngineDone() { FallbackHost = nullptr; }
// Always returns 0; the message appears only between EngineInit and EngineDone, while a host is
// held.
uint32_t EnginePrepare(const TCaptureSetting&) {
  if (FallbackHost != nullptr) FallbackHost->ShowMessage("AVIの初期化に失敗しました。");
  return 0;
}
void EngineStart() {}
void EngineStop(bool) {}
void EngineCancelCapture() {}
void EngineCancelWaiting() {}
bool EngineCapturing() { return false; }
bool EnginePrepared() { return false; }
uint64_t EngineFramesWaiting() { return 0; }

#endif

}  // namespace qc::app
