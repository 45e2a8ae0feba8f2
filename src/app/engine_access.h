#pragma once
// The capture engine as the window uses it. Builds made before the engine library existed get
// a stand-in whose preparation always fails, so the window can still edit profiles.

#include <cstdint>

#include "capture/engine_host.h"
#include "core/capture_setting.h"

namespace qc {
class ICodecChooser;
}

namespace qc::app {

// Main thread, as the engine's own routines.
TCaptureSettingList& Profiles();
void EngineInit(IEngineHost* host, ICodecChooser* chooser);
void EngineDone();
uint32_t EnginePrepare(const TCaptureSetting& setting);
void EngineStart();
void EngineStop(bool noWait);
void EngineCancelCapture();
void EngineCancelWaiting();
bool EngineCapturing();
bool EnginePrepared();
// Frames waiting in the store, for the closing progress window.
uint64_t EngineFramesWaiting();

}  // namespace qc::app
