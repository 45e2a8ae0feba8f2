#include "capture/recording.h"

#include <algorithm>
#include <stdexcept>

#include "capture/capture_thread.h"
#include "capture/encode_thread.h"
#include "channel/channel_objects.h"
#include "channel/shared_memory_stream.h"
#include "core/main_thread.h"
#include "core/pending_file.h"
#include "core/translate.h"
#include "platform/capture_source.h"
#include "platform/posix/memory_info.h"
#include "platform/posix/timing.h"
#include "video/avi_audio_format.h"
#include "video/avi_compressor.h"
#include "video/codec_chooser.h"
#include "video/codec_list.h"

namespace qc {

namespace {
const char* const kWaitingCanceled =
    QC_TRANSLATE_NOOP("Engine", "待機状態がキャンセルされました。");
const char* const kCaptureCanceled =
    QC_TRANSLATE_NOOP("Engine", "キャプチャがキャンセルされました。");
const char* const kStreamName = "くいろくいろ♪";

uint64_t SystemMemoryStatus() { return platform::AvailablePhysicalMemory(); }

// The MP3 encoder's constant rates; others encode at 128 kbit/s.
uint32_t Mp3Kbps(int32_t kbps) {
  switch (kbps) {
    case 64:
    case 96:
    case 160:
    case 192:
      return static_cast<uint32_t>(kbps);
    default:
      return 128;
  }
}
}  // namespace

TFrameLayout FrameLayoutFor(const TCaptureSetting& setting, uint16_t writerBitCount) {
  TFrameLayout l;
  l.Width = setting.AviWidth;
  l.Height = setting.AviHeight;
  l.WriterBitCount = writerBitCount == 32 ? 32 : 24;
  switch (setting.PixelFormat) {
    case pf8bit:
      l.Format = pf8bit;
      break;
    case pf16bit:
      l.Format = pf16bit;
      break;
    default:
      l.Format = l.WriterBitCount == 32 ? pf32bit : pf24bit;
      break;
  }
  l.Stride = RowStride(l.Width, l.Format);
  l.FrameSize = l.Stride * static_cast<size_t>(l.Height);
  return l;
}

TRecording::TRecording(IEngineHost* host, ICodecChooser* chooser)
    : Host(host),
      Chooser(chooser),
      AviCompressor(std::make_unique<TAVICompressor>()),
      MemoryStatus(SystemMemoryStatus),
      Factory(DisplaySourceFactory()) {
  AviCompressor->CodecChooser = chooser;
}

TRecording::~TRecording() {
  // A recording still running is stopped and drained, so its file is complete.
  if (CaptureThread) StopRecording(false);
  Store.Release();  // ends a memory server of a prepared recording
  AviCompressor->CloseFile();
  PendingAvi.reset();  // a recording never started leaves the user's file as it was
  // Both use the display connection the factory holds, which goes with the members.
  Pointer.reset();
  Source.reset();
}

void TRecording::SetMemoryStatusSource(std::function<uint64_t()> availablePhysicalBytes) {
  MemoryStatus = availablePhysicalBytes ? std::move(availablePhysicalBytes)
                                        : std::function<uint64_t()>(SystemMemoryStatus);
}

void TRecording::SetCaptureSourceFactory(TCaptureSourceFactory factory) {
  Factory = factory ? std::move(factory) : DisplaySourceFactory();
}

uint32_t TRecording::ClockMilliseconds() const {
  return Clock.Milliseconds ? Clock.Milliseconds() : platform::MillisecondClock();
}

void TRecording::ClockSleep(uint32_t milliseconds) const {
  if (Clock.Sleep)
    Clock.Sleep(milliseconds);
  else
    platform::SleepMilliseconds(milliseconds);
}

void TRecording::OnMainThread(const std::function<void(IEngineHost&)>& step) {
  if (!Host) return;
  Synchronize([&] { step(*Host); });
}

uint32_t TRecording::PrepareRecording(const TCaptureSetting& newSetting) {
  Setting = newSetting;
  Prepared = false;
  // Values only a hand-edited Setting.ini can hold are brought into range: the engine divides by
  // the rate and needs a picture of at least one pixel.
  Setting.FPS = std::clamp(Setting.FPS, 1, 1000);
  Setting.AviWidth = std::clamp(Setting.AviWidth, 1, TBitmap::kMaxDimension);
  Setting.AviHeight = std::clamp(Setting.AviHeight, 1, TBitmap::kMaxDimension);
  const auto format = static_cast<TPixelFormat>(Setting.PixelFormat);
  if (format != pf8bit && format != pf16bit && format != pf24bit) Setting.PixelFormat = pf24bit;
  // A preparation still pending (the hotkey could not be registered) is dropped first, with its
  // memory server.
  Store.Release();
  FramesCaptured = 0;
  FramesWritten = 0;
  FileBytes = 0;
  SoundQueue.reset();
  AudioBytesPerSecond = 0;
  AviCompressor->CloseFile();
  AviCompressor->OwnerWindow = 0;

  // The codec is chosen first, so that frames can be stored in the rows its encoder takes.
  TCodecOptions options;
  options.CodecId = kRawCodecId;
  options.Quality = -1;
  options.KeyFrameEvery = Setting.FPS;
  options.BytesPerSecond = 40960;
  options.Flags = kCompressKeyFrames | kCompressDataRate;
  const std::string aviFile =
      Setting.AviFileName.empty() ? ProgramFolder + "Temp.avi" : Setting.AviFileName;
  PendingAvi.reset();
  // The preparation writes a new file beside the user's; a cancelled or failed one removes it.
  // A file that cannot be made is said before the codec is asked for.
  std::string why;
  std::unique_ptr<TPendingFile> pending = TPendingFile::Create(aviFile, why);
  if (!pending) {
    if (Host) Host->ShowMessage(AviInitFailedText(aviFile, why));
    return 0;
  }
  if (Chooser) {
    TCodecOptions initial = options;
    initial.Flags |= kCompressValid;
    const auto chosen = Chooser->ChooseCodec(initial, AviCompressor->OwnerWindow);
    if (!chosen) {
      if (Host) Host->ShowMessage(AviInitFailedText(aviFile, "the codec choice was cancelled"));
      return 0;
    }
    options = *chosen;
  }
  Layout = FrameLayoutFor(Setting, TAVICompressor::InputBitCount(options.CodecId));
  Capacity = ComputeFrameCapacity(MemoryStatus(), Setting.StowholdEnabled, Setting.StowholdSize,
                                  Layout.FrameSize);

  TAVIStreamParams params;
  params.Width = static_cast<uint32_t>(Setting.AviWidth);
  params.Height = static_cast<uint32_t>(Setting.AviHeight);
  params.Handler = options.CodecId;
  params.Quality = options.Quality;
  params.Rate = static_cast<uint32_t>(Setting.FPS);
  params.Name = kStreamName;
  params.KeyFrameEvery = options.KeyFrameEvery;
  params.BytesPerSecond = options.BytesPerSecond;
  params.Flags = options.Flags;
  params.Compress = true;
  params.ShowDialog = false;  // asked above
  params.BitCount = Layout.WriterBitCount;
  if (Setting.AudioEnabled && Setting.AudioInAvi) {
    const auto rate = static_cast<uint32_t>(std::max(Setting.AudioInFreq, 1));
    const auto channels = static_cast<uint16_t>(std::clamp(Setting.AudioInChannels, 1, 2));
    if (Setting.AudioOutFormat == afMP3)
      params.Audio =
          Mp3AudioFormat(Mp3StreamRate(rate), channels, Mp3Kbps(Setting.AudioOutMP3Bitrate));
    else
      params.Audio = PcmAudioFormat(rate, channels, static_cast<uint16_t>(Setting.AudioInQubit));
    AudioBytesPerSecond = params.Audio.BytesPerSecond;
  }
  // The writer opens the pending file through its descriptor, never by a name others can swap.
  if (AviCompressor->OpenFile(pending->DescriptorPath(), params) != 0) {
    if (Host) Host->ShowMessage(AviInitFailedText(aviFile, AviCompressor->LastError()));
    return 0;
  }
  if (Capacity == 0) {  // not even one frame fits: nothing prepared, nothing kept
    AviCompressor->CloseFile();
    return 0;
  }
  std::unique_ptr<TSharedMemoryStream> shared;
  if (Setting.StowholdEnabled) {
    try {
      shared = std::make_unique<TSharedMemoryStream>(
          channel::NewChannelName(),
          static_cast<int32_t>(TFrameStore::ServerBlockBytes(Layout.FrameSize)),
          static_cast<int32_t>(Capacity));
    } catch (...) {
      AviCompressor->CloseFile();
      throw;
    }
  }
  Store.Reset(std::move(shared), Layout.FrameSize, Capacity);
  PendingAvi = std::move(pending);
  Prepared = true;
  return Capacity;
}

void TRecording::StartRecording() {
  if (!Prepared || CaptureThread) return;
  SetUpCaptureSource();
  // Capture starts: now the new file replaces the user's.
  if (PendingAvi) {
    std::string why;
    if (!PendingAvi->Commit(why)) {
      Source.reset();
      throw std::runtime_error(AviInitFailedText(PendingAvi->Target(), why));
    }
    PendingAvi.reset();
  }
  Prepared = false;
  Span = std::make_shared<TPictureSpan>();
  CaptureThread = std::make_unique<TCaptureThread>(*this);
  EncodeThread = std::make_unique<TEncodeThread>(*this, *CaptureThread);
  CaptureThread->SetPriority(Setting.CapturePriority);
  CaptureThread->Start();
}

void TRecording::StopRecording(bool noWait) {
  if (!CaptureThread) return;
  CaptureThread->Terminate();
  if (noWait) return;
  CaptureThread->WaitFor();
  CaptureThread.reset();
  EncodeThread.reset();
  Store.Release();
}

void TRecording::CancelCapture() {
  if (!IsCapturing()) return;
  Store.SetCaptureCanceled(true);
  StopRecording(false);
  if (Host) Host->ShowMessage(Tr("Engine", kCaptureCanceled));
}

void TRecording::CancelWaiting() {
  if (!Prepared || IsCapturing()) return;
  AviCompressor->CloseFile();
  PendingAvi.reset();  // the user's file stays as it was
  Prepared = false;
  if (Host) Host->ShowMessage(Tr("Engine", kWaitingCanceled));
  Store.Release();
}

bool TRecording::CaptureLoopLeft() const { return CaptureThread && CaptureThread->LoopLeft(); }

TRecordingProgress TRecording::RecordingProgress() const {
  TRecordingProgress p;
  p.FramesCaptured = FramesCaptured.load();
  p.FramesWritten = FramesWritten.load();
  p.FramesWaiting = Store.Count();
  p.FileBytes = FileBytes.load();
  return p;
}

}  // namespace qc
