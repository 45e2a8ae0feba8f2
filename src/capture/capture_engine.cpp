/*
 * Keeps one TRecording in Engine and forwards each routine to it, returning zero, null, false or a
 * default when no engine exists. The seams are stored at namespace scope, so a seam set before
 * InitCaptureEngine is handed to every engine it makes, and a seam set later also goes to the
 * engine now running. DoneCaptureEngine frees the engine and clears SettingList.
 */
#include "capture/capture_engine.h"

#include "capture/recording.h"
#include "core/translate.h"

namespace qc {

TCaptureSettingList SettingList;

namespace {
// The recording the window and quillo-cli drive, made by InitCaptureEngine.
std::unique_ptr<TRecording> Engine;
// Seams set before the engine exists (the window makes its engine while it is being created).
std::function<uint64_t()> MemoryStatusSeam;
TEngineClock ClockSeam;
TCaptureSourceFactory FactorySeam;
// Has static lifetime because CaptureSetting returns a reference to it when there is no engine.
const TCaptureSetting kNoSetting{};
}  // namespace

uint32_t ComputeFrameCapacity(uint64_t availablePhysicalBytes, bool stowholdEnabled,
                              int32_t stowholdSize, uint64_t frameSize) {
  // A zero frame size would divide by zero below, so it gives no capacity.
  if (frameSize == 0) return 0;
  // Extended precision, truncated toward zero, as the budget has always been computed.
  const long double share =
      stowholdEnabled ? static_cast<long double>(stowholdSize) / 100.0L : 0.9L;
  const long double budget = static_cast<long double>(availablePhysicalBytes) * share;
  // A zero or negative StowholdSize gives a budget of 0 or less, hence no frames, before the cast
  // to unsigned.
  if (budget <= 0) return 0;
  // Example: 1,000,000 bytes without the memory server gives a budget of 900,000; with frameSize
  // 300,000 that is 3 frames. StowholdSize 50 gives 500,000, so 1 frame.
  const uint64_t frames = static_cast<uint64_t>(budget) / frameSize;
  // Clamped so that a huge budget still fits the 32-bit result.
  return frames > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(frames);
}

void SetMemoryStatusSource(std::function<uint64_t()> availablePhysicalBytes) {
  MemoryStatusSeam = std::move(availablePhysicalBytes);
  if (Engine) Engine->SetMemoryStatusSource(MemoryStatusSeam);
}

void SetEngineClock(TEngineClock clock) {
  ClockSeam = std::move(clock);
  if (Engine) Engine->SetClock(ClockSeam);
}

void SetCaptureSourceFactory(TCaptureSourceFactory factory) {
  FactorySeam = std::move(factory);
  if (Engine) Engine->SetCaptureSourceFactory(FactorySeam);
}

void InitCaptureEngine(IEngineHost* host, ICodecChooser* chooser) {
  // A folder already set is kept.
  if (ProgramFolder.empty()) InitProgramFolder();
  // Destroys the old recording before the new one is built, so two never exist at once.
  Engine.reset();
  Engine = std::make_unique<TRecording>(host, chooser);
  Engine->SetMemoryStatusSource(MemoryStatusSeam);
  Engine->SetClock(ClockSeam);
  Engine->SetCaptureSourceFactory(FactorySeam);
}

void DoneCaptureEngine() {
  Engine.reset();
  SettingList.clear();
}

uint32_t PrepareRecording(const TCaptureSetting& setting) {
  return Engine ? Engine->PrepareRecording(setting) : 0;
}
void StartRecording() {
  if (Engine) Engine->StartRecording();
}
void SetSoundQueue(std::shared_ptr<TSoundQueue> queue) {
  if (Engine) Engine->SetSoundQueue(std::move(queue));
}
std::shared_ptr<const TPictureSpan> PictureSpan() {
  return Engine ? Engine->PictureSpan() : nullptr;
}
void StopRecording(bool noWait) {
  if (Engine) Engine->StopRecording(noWait);
}
void CancelCapture() {
  if (Engine) Engine->CancelCapture();
}
void CancelWaiting() {
  if (Engine) Engine->CancelWaiting();
}
std::string AviInitFailedText(const std::string& fileName, const std::string& reason) {
  return Tr("Engine", "AVIの初期化に失敗しました。") + "\n" + fileName + ": " + reason;
}

bool IsCapturing() { return Engine && Engine->IsCapturing(); }
bool RecordingPrepared() { return Engine && Engine->RecordingPrepared(); }
uint32_t FrameCapacity() { return Engine ? Engine->FrameCapacity() : 0; }
TRecordingProgress RecordingProgress() {
  return Engine ? Engine->RecordingProgress() : TRecordingProgress{};
}
const TCaptureSetting& CaptureSetting() { return Engine ? Engine->CaptureSetting() : kNoSetting; }

}  // namespace qc
