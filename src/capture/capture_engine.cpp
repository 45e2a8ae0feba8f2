#include "capture/capture_engine.h"

#include <algorithm>
#include <stdexcept>

#include "capture/capture_geometry.h"
#include "capture/capture_thread.h"
#include "capture/encode_thread.h"
#include "capture/engine_state.h"
#include "channel/channel_objects.h"
#include "channel/shared_memory_stream.h"
#include "core/main_thread.h"
#include "core/pending_file.h"
#include "platform/posix/memory_info.h"
#include "platform/posix/timing.h"

namespace qc {

TCaptureSettingList SettingList;
TCaptureSetting CaptureSetting;

namespace engine {

IEngineHost* Host = nullptr;
ICodecChooser* Chooser = nullptr;
std::unique_ptr<TAVICompressor> AviCompressor;
TBitmap FrameBitmap;
TFrameStore FrameStore;
uint32_t FrameCapacityValue = 0;
size_t FrameSize = 0;
size_t FramePixelOffset = 0;
bool RecordingPreparedFlag = false;
std::unique_ptr<TCaptureThread> CaptureThread;
std::unique_ptr<TEncodeThread> EncodeThread;
std::unique_ptr<platform::TCaptureSource> SourceDC;
std::atomic<uint64_t> FramesCaptured{0};
std::atomic<uint64_t> FramesWritten{0};
std::function<void()> BeforeEachTake;

namespace {
// The prepared recording's AVI file until capture starts: the user's file is replaced only then.
std::unique_ptr<TPendingFile> PendingAvi;

std::function<uint64_t()> MemoryStatus = [] { return platform::AvailablePhysicalMemory(); };
TEngineClock Clock;

const char* const kAviInitFailed = "AVIの初期化に失敗しました。";
const char* const kWaitingCanceled = "待機状態がキャンセルされました。";
const char* const kCaptureCanceled = "キャプチャがキャンセルされました。";
const char* const kStreamName = "くいろくいろ♪";
}  // namespace

uint32_t ClockMilliseconds() { return Clock.Milliseconds ? Clock.Milliseconds() : platform::MillisecondClock(); }

void ClockSleep(uint32_t Milliseconds) {
  if (Clock.Sleep) Clock.Sleep(Milliseconds);
  else platform::SleepMilliseconds(Milliseconds);
}

void OnMainThread(const std::function<void(IEngineHost&)>& Step) {
  if (!Host) return;
  Synchronize([&] { Step(*Host); });
}

}  // namespace engine

using namespace engine;

void SetMemoryStatusSource(std::function<uint64_t()> availablePhysicalBytes) {
  MemoryStatus = availablePhysicalBytes ? std::move(availablePhysicalBytes)
                                        : std::function<uint64_t()>([] { return platform::AvailablePhysicalMemory(); });
}

void SetEngineClock(TEngineClock clock) { Clock = std::move(clock); }

uint32_t ComputeFrameCapacity(uint64_t availablePhysicalBytes, bool stowholdEnabled, int32_t stowholdSize,
                              uint64_t frameSize) {
  if (frameSize == 0) return 0;
  // Extended precision, truncated toward zero, as the budget has always been computed.
  const long double share = stowholdEnabled ? static_cast<long double>(stowholdSize) / 100.0L : 0.9L;
  const long double budget = static_cast<long double>(availablePhysicalBytes) * share;
  if (budget <= 0) return 0;
  const uint64_t frames = static_cast<uint64_t>(budget) / frameSize;
  return frames > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(frames);
}

void InitCaptureEngine(IEngineHost* host, ICodecChooser* chooser) {
  if (ProgramFolder.empty()) InitProgramFolder();
  Host = host;
  Chooser = chooser;
  AviCompressor = std::make_unique<TAVICompressor>();
  AviCompressor->CodecChooser = chooser;
  FrameBitmap = TBitmap();
  FrameStore.Release();
  CaptureThread.reset();
  EncodeThread.reset();
}

void DoneCaptureEngine() {
  // A recording still running is stopped and drained, so its file is complete.
  if (CaptureThread) StopRecording(false);
  FrameStore.Release();  // ends a memory server of a prepared recording
  if (AviCompressor) AviCompressor->CloseFile();
  AviCompressor.reset();
  PendingAvi.reset();  // a recording never started leaves the user's file as it was
  FrameBitmap = TBitmap();
  SourceDC.reset();
  RecordingPreparedFlag = false;
  SettingList.clear();
  CaptureSetting = TCaptureSetting{};
  Host = nullptr;
  Chooser = nullptr;
}

uint32_t PrepareRecording(const TCaptureSetting& Setting) {
  CaptureSetting = Setting;
  RecordingPreparedFlag = false;
  // Values only a hand-edited Setting.ini can hold are brought into range: the engine divides by
  // the rate and needs a picture of at least one pixel.
  CaptureSetting.FPS = std::clamp(CaptureSetting.FPS, 1, 1000);
  CaptureSetting.AviWidth = std::clamp(CaptureSetting.AviWidth, 1, TBitmap::MaxDimension);
  CaptureSetting.AviHeight = std::clamp(CaptureSetting.AviHeight, 1, TBitmap::MaxDimension);
  // A preparation still pending (the hotkey could not be registered) is dropped first, with its
  // memory server.
  FrameStore.Release();
  FramesCaptured = 0;
  FramesWritten = 0;

  FrameBitmap = TBitmap();
  const auto format = static_cast<TPixelFormat>(CaptureSetting.PixelFormat);
  const bool supported = format == pf8bit || format == pf16bit || format == pf24bit;
  FrameBitmap.SetPixelFormat(supported ? format : pf24bit);
  FrameBitmap.SetSize(CaptureSetting.AviWidth, CaptureSetting.AviHeight);
  if (!supported) CaptureSetting.PixelFormat = pf24bit;

  const uint64_t frameSize = FrameBitmap.BmpSize();
  FrameSize = frameSize;
  FramePixelOffset = FrameBitmap.BmpSize() - FrameBitmap.ImageSize();
  FrameCapacityValue = ComputeFrameCapacity(MemoryStatus(), CaptureSetting.StowholdEnabled,
                                            CaptureSetting.StowholdSize, frameSize);
  // The new bitmap is black already: parts capture never draws stay black in every frame.

  AviCompressor->OwnerWindow = 0;
  TAVIStreamParams params;
  params.Width = static_cast<uint32_t>(CaptureSetting.AviWidth);
  params.Height = static_cast<uint32_t>(CaptureSetting.AviHeight);
  params.Quality = -1;
  params.Rate = static_cast<uint32_t>(CaptureSetting.FPS);
  params.Name = kStreamName;
  params.KeyFrameEvery = CaptureSetting.FPS;
  params.BytesPerSecond = 40960;
  params.Flags = 6;
  params.Compress = true;
  params.ShowDialog = true;
  params.BitCount = 24;
  AviCompressor->CloseFile();
  PendingAvi.reset();
  std::string aviFile = CaptureSetting.AviFileName.empty() ? ProgramFolder + "Temp.avi" : CaptureSetting.AviFileName;
  // The preparation writes a new file beside the user's; a cancelled or failed one removes it.
  std::string why;
  std::unique_ptr<TPendingFile> pending = TPendingFile::Create(aviFile, why);
  // The writer opens the pending file through its descriptor, never by a name others can swap.
  if (!pending || AviCompressor->OpenFile(pending->DescriptorPath(), params) != 0) {
    if (pending) why = AviCompressor->LastError();
    if (Host) Host->ShowMessage(AviInitFailedText(aviFile, why));
    return 0;
  }
  if (FrameCapacityValue == 0) {  // not even one frame fits: nothing prepared, nothing kept
    AviCompressor->CloseFile();
    return 0;
  }
  if (CaptureSetting.StowholdEnabled) {
    try {
      FrameStore.Reset(std::make_unique<TSharedMemoryStream>(channel::NewChannelName(), static_cast<int32_t>(frameSize),
                                                             static_cast<int32_t>(FrameCapacityValue)));
    } catch (...) {
      AviCompressor->CloseFile();
      throw;
    }
  }
  PendingAvi = std::move(pending);
  RecordingPreparedFlag = true;
  return FrameCapacityValue;
}

std::string AviInitFailedText(const std::string& fileName, const std::string& reason) {
  return std::string(kAviInitFailed) + "\n" + fileName + ": " + reason;
}

void StartRecording() {
  if (!RecordingPreparedFlag || CaptureThread) return;
  SetUpCaptureSource();
  // Capture starts: now the new file replaces the user's.
  if (PendingAvi) {
    std::string why;
    if (!PendingAvi->Commit(why)) {
      SourceDC.reset();
      throw std::runtime_error(AviInitFailedText(PendingAvi->Target(), why));
    }
    PendingAvi.reset();
  }
  RecordingPreparedFlag = false;
  CaptureThread = std::make_unique<TCaptureThread>();
  EncodeThread = std::make_unique<TEncodeThread>(*CaptureThread);
  CaptureThread->SetPriority(CaptureSetting.CapturePriority);
  CaptureThread->Start();
}

void StopRecording(bool NoWait) {
  if (!CaptureThread) return;
  CaptureThread->Terminate();
  if (NoWait) return;
  CaptureThread->WaitFor();
  CaptureThread.reset();
  EncodeThread.reset();
  FrameStore.Release();
}

void CancelCapture() {
  if (!IsCapturing()) return;
  FrameStore.SetCaptureCanceled(true);
  StopRecording(false);
  if (Host) Host->ShowMessage(kCaptureCanceled);
}

void CancelWaiting() {
  if (!RecordingPreparedFlag || IsCapturing()) return;
  AviCompressor->CloseFile();
  PendingAvi.reset();  // the user's file stays as it was
  RecordingPreparedFlag = false;
  if (Host) Host->ShowMessage(kWaitingCanceled);
  FrameStore.Release();
}

bool IsCapturing() { return CaptureThread != nullptr; }
bool RecordingPrepared() { return RecordingPreparedFlag; }
uint32_t FrameCapacity() { return FrameCapacityValue; }

TRecordingProgress RecordingProgress() {
  TRecordingProgress p;
  p.FramesCaptured = FramesCaptured.load();
  p.FramesWritten = FramesWritten.load();
  p.FramesWaiting = FrameStore.Count();
  return p;
}

}  // namespace qc
