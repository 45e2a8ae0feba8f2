#pragma once
// The capture engine's routines, as the window and quillo-cli call them: one recording at a
// time, prepared from a setting, started by the hotkey, stopped, drained into the AVI file, or
// cancelled. They forward to one TRecording (capture/recording.h) made by InitCaptureEngine.
// All routines run on the main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "capture/engine_host.h"
#include "capture/pointer_overlay.h"
#include "core/capture_setting.h"
#include "core/profile_store.h"  // ProgramFolder, SettingFileName
#include "platform/capture_source.h"

namespace qc {

class ICodecChooser;
class TSoundQueue;
class TPictureSpan;
namespace platform {
class TCaptureSource;
}

// The profiles, in the order of the main window's profile list.
extern TCaptureSettingList SettingList;
// The current recording's setting (copied in by PrepareRecording, its rectangles decided when
// capture starts); a default setting when no engine exists.
const TCaptureSetting& CaptureSetting();

// Sets ProgramFolder and SettingFileName and creates the engine's objects. host receives the
// engine's messages and steps; chooser is asked for the codec when the AVI file is opened.
// Both must outlive the engine (until DoneCaptureEngine).
void InitCaptureEngine(IEngineHost* host, ICodecChooser* chooser);
// Ends a recording still running (stops capture, drains, closes the file, ends the memory
// server) and frees the engine's objects.
void DoneCaptureEngine();

// Frames the store may hold for this setting, or 0 when nothing was prepared (the reason has
// been shown through the host). May throw when the memory server cannot be started. The AVI file
// is written under a temporary name beside AviFileName; the user's file stays untouched until
// StartRecording, and a preparation that fails or is cancelled leaves it as it was.
uint32_t PrepareRecording(const TCaptureSetting& setting);
// Replaces the user's AVI file by the prepared one, then starts capture. Throws (and stays
// prepared) when the file cannot take its name.
void StartRecording();
// The sound for a recording prepared with AudioInAvi: given after PrepareRecording, before
// StartRecording.
void SetSoundQueue(std::shared_ptr<TSoundQueue> queue);
// After StartRecording: when the running recording's picture starts and ends, for the sound to
// follow (null without an engine or before the first start).
std::shared_ptr<const TPictureSpan> PictureSpan();
// "AVIの初期化に失敗しました。", a line break, then "file: reason".
std::string AviInitFailedText(const std::string& fileName, const std::string& reason);
void StopRecording(bool noWait);
void CancelCapture();
void CancelWaiting();
bool IsCapturing();
bool RecordingPrepared();
uint32_t FrameCapacity();

// The frame store's capacity: the memory budget (90 % of availablePhysicalBytes, or StowholdSize %
// with the memory server, truncated) divided by frameSize.
uint32_t ComputeFrameCapacity(uint64_t availablePhysicalBytes, bool stowholdEnabled,
                              int32_t stowholdSize, uint64_t frameSize);

// Counters for progress displays; thread-safe.
struct TRecordingProgress {
  uint64_t FramesCaptured = 0;
  uint64_t FramesWaiting = 0;
  uint64_t FramesWritten = 0;
  uint64_t FileBytes = 0;  // the AVI file's size after the last write
};
TRecordingProgress RecordingProgress();

// Test seams: the free physical memory figure and the millisecond clock with its sleep. They
// hold for the engine now running and for engines made later.
void SetMemoryStatusSource(std::function<uint64_t()> availablePhysicalBytes);
struct TEngineClock {
  std::function<uint32_t()> Milliseconds;  // a 32-bit millisecond clock
  std::function<void(uint32_t)> Sleep;     // sleep that many milliseconds
};
void SetEngineClock(TEngineClock clock);
// What a recording's frames are taken from: the picture (null: nothing to copy, frames stay
// black), and the pointer to draw over it (null: none asked for, or the pictures carry it).
struct TCaptureInput {
  std::unique_ptr<platform::TCaptureSource> Picture;
  std::unique_ptr<TPointerOverlay> Pointer;
};
// Shows a message to the user; callable from any thread (it runs on the main thread).
using TSayFunction = std::function<void(const std::string& text)>;
// Where StartRecording gets its input: given CaptureSetting, it decides the rectangles (in place)
// and makes the input; say reports what the user should know about it, then or later (the source
// may keep it). The default takes the session's display backend. Pass an empty function to
// restore it.
using TCaptureSourceFactory =
    std::function<TCaptureInput(TCaptureSetting&, const TSayFunction& say)>;
void SetCaptureSourceFactory(TCaptureSourceFactory factory);

}  // namespace qc
