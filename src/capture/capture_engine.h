#pragma once
// The capture engine: one recording at a time, prepared from a setting, started by the hotkey,
// stopped, drained into the AVI file, or cancelled. All routines run on the main thread.
//
// States: Idle -> (PrepareRecording) Prepared -> (StartRecording) Capturing -> (StopRecording(true))
// Draining -> Finished -> (StopRecording(false)) Idle; CancelWaiting: Prepared -> Idle;
// CancelCapture: Capturing/Draining -> Idle.

#include <cstdint>
#include <functional>
#include <string>

#include "capture/engine_host.h"
#include "core/capture_setting.h"
#include "core/profile_store.h"  // ProgramFolder, SettingFileName

namespace qc {

class ICodecChooser;

// The profiles, in the order of the main window's profile list.
extern TCaptureSettingList SettingList;
// The current recording's setting (copied in by PrepareRecording, rewritten when capture starts).
extern TCaptureSetting CaptureSetting;

// Sets ProgramFolder and SettingFileName and creates the engine's objects. host receives the
// engine's messages and steps; chooser is asked for the codec when the AVI file is opened.
// Both must outlive the engine (until DoneCaptureEngine).
void InitCaptureEngine(IEngineHost* host, ICodecChooser* chooser);
// Ends a recording still running (stops capture, drains, closes the file, ends the memory
// server) and frees the engine's objects.
void DoneCaptureEngine();

// Frames the store may hold for this setting, or 0 when nothing was prepared (the reason has
// been shown through the host). May throw when the memory server cannot be started.
uint32_t PrepareRecording(const TCaptureSetting& Setting);
void StartRecording();
void StopRecording(bool NoWait);
void CancelCapture();
void CancelWaiting();
bool IsCapturing();
bool RecordingPrepared();
uint32_t FrameCapacity();

// Counters for progress displays; thread-safe.
struct TRecordingProgress {
  uint64_t FramesCaptured = 0;
  uint64_t FramesWaiting = 0;
  uint64_t FramesWritten = 0;
};
TRecordingProgress RecordingProgress();

// Test seams: the free physical memory figure and the millisecond clock with its sleep.
void SetMemoryStatusSource(std::function<uint64_t()> availablePhysicalBytes);
struct TEngineClock {
  std::function<uint32_t()> Milliseconds;       // a 32-bit millisecond clock
  std::function<void(uint32_t)> Sleep;          // sleep that many milliseconds
};
void SetEngineClock(TEngineClock clock);

}  // namespace qc
