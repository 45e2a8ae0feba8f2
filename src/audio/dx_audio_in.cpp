#include "audio/dx_audio_in.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "core/text_codec.h"
#include "platform/pulse/pulse_capture.h"

namespace qc {

namespace {

// Result of the device routines when no device is open.
constexpr int kNoDevice = -1;

// The capture ring holds this many frames: about 1.4 s (48000 Hz) to 3 s (22050 Hz) of sound
// the sink may fall behind before the oldest is lost.
constexpr int64_t kCaptureFrames = 65536;

// The sink's worker is paced by this sleep before each refill; a refill then carries about
// 200 ms of sound.
constexpr auto kRefillPause = std::chrono::milliseconds(200);

// A refill that finds nothing would end the recording. Right after the start the server may
// not have delivered yet (it wakes a suspended device first), so a refill waits this long for
// the first sound before it takes "nothing" as the end.
constexpr int32_t kFirstSoundWaitMs = 2000;

}  // namespace

// ---------------------------------------------------------------------------------------------
// Device layer

void EnumerateCaptureDevices(TCaptureDeviceList& List) {
  List.Count = 0;
  const std::string mark = kDefaultDeviceMark;
  for (auto& source : platform::EnumeratePulseSources(kMaxCaptureDevices, kMaxCaptureDeviceName)) {
    if (List.Count > kMaxCaptureDevices - 1) break;
    List.Entries[List.Count].Id = source.Id;
    List.Entries[List.Count].Name =
        List.Count == 0 ? mark + CutUtf8(source.Description, kMaxCaptureDeviceName - mark.size())
                        : source.Description;
    ++List.Count;
  }
}

std::string UnmarkedDeviceName(const std::string& Name) {
  const std::string mark = kDefaultDeviceMark;
  return Name.compare(0, mark.size(), mark) == 0 ? Name.substr(mark.size()) : Name;
}

int32_t FindCaptureDevice(const std::vector<std::string>& Names, const std::string& Name, int32_t Number) {
  const auto count = static_cast<int32_t>(Names.size());
  if (Name.empty()) {
    if (Number < 0) return count > 0 ? 0 : -1;
    return Number < count ? Number : -1;
  }
  for (int32_t i = 0; i < count; ++i)
    if (Names[static_cast<std::size_t>(i)] == Name) return i;
  // A name stored while another source was the default: the same device by its own name.
  const std::string wanted = UnmarkedDeviceName(Name);
  for (int32_t i = 0; i < count; ++i)
    if (UnmarkedDeviceName(Names[static_cast<std::size_t>(i)]) == wanted) return i;
  return -1;
}

void ClearWrapper(DSoundWrapper& Wrapper) {
  ReleaseWrapper(Wrapper);
  Wrapper.DeviceId.clear();
  Wrapper.CaptureBytes = 0;
}

int CreateCaptureObject(DSoundWrapper& Wrapper, const std::string& Id) {
  auto capture = std::make_unique<platform::TPulseCapture>();
  int rc = capture->Connect();
  if (rc != 0) return rc;
  Wrapper.Capture = std::move(capture);
  Wrapper.DeviceId = Id;
  return 0;
}

int CreateCaptureBufferFor(DSoundWrapper& Wrapper, uint32_t BitsPerSample, uint32_t SampleRate,
                           int32_t Bytes, uint32_t Channels) {
  if (!Wrapper.Capture || Bytes <= 0) return kNoDevice;
  int rc = Wrapper.Capture->CreateStream(Wrapper.DeviceId, BitsPerSample, SampleRate, Channels,
                                         static_cast<std::size_t>(Bytes));
  if (rc != 0) return rc;
  Wrapper.CaptureBytes = Bytes;
  Wrapper.HaveCaptureBuffer = true;
  return 0;
}

void StartCapture(DSoundWrapper& Wrapper) {
  if (Wrapper.Capture && Wrapper.HaveCaptureBuffer) Wrapper.Capture->Start();
}

void StopCapture(DSoundWrapper& Wrapper) {
  if (Wrapper.Capture && Wrapper.HaveCaptureBuffer) Wrapper.Capture->Stop();
}

int CapturedBytes(DSoundWrapper& Wrapper, int64_t& Count, int32_t MaxWaitMs) {
  if (!Wrapper.Capture || !Wrapper.HaveCaptureBuffer) return kNoDevice;
  bool ended = false;
  uint64_t n = Wrapper.Capture->Captured(&ended);
  if (n == 0 && !ended && MaxWaitMs > 0) {
    Wrapper.Capture->WaitForData(std::chrono::milliseconds(MaxWaitMs));
    n = Wrapper.Capture->Captured();
  }
  // What a server that went away had delivered is still handed out; after it, 0 ends the sound.
  Count = static_cast<int64_t>(n);
  return 0;
}

bool ReadCaptured(DSoundWrapper& Wrapper, void* Dest, int32_t Count) {
  if (!Wrapper.Capture || !Wrapper.HaveCaptureBuffer || Count <= 0) return false;
  return Wrapper.Capture->Read(Dest, static_cast<std::size_t>(Count));
}

void ReleaseWrapper(DSoundWrapper& Wrapper) {
  if (Wrapper.Capture) {
    if (Wrapper.HaveCaptureBuffer) Wrapper.Capture->Stop();
    Wrapper.Capture->Close();
    Wrapper.Capture.reset();
  }
  Wrapper.HaveCaptureBuffer = false;
}

std::string CaptureErrorText(int Code) {
  if (Code == kNoDevice) return "No capture device is open";
  return platform::PulseErrorText(Code);
}

// ---------------------------------------------------------------------------------------------

TDXAudioIn::TDXAudioIn() {
  TotalBytes = -1;
  EnumerateCaptureDevices(CaptureDevices);
  CaptureDeviceCountValue = CaptureDevices.Count;
}

TDXAudioIn::~TDXAudioIn() {
  // Sinks reading this source stop first: their worker may be inside ProduceBlock.
  ReleaseReaders();
  ReleaseWrapper(Wrapper);
}

std::string TDXAudioIn::CaptureDeviceName(int32_t Index) const {
  if (Index < 0 || Index >= CaptureDeviceCountValue) return std::string();
  return CaptureDevices.Entries[Index].Name;
}

int32_t TDXAudioIn::DurationSeconds() {
  // The limit is a frame count, so seconds are frames over the rate.
  if (SamplesToRead < 0 || InSampleRateValue == 0) return 0;
  return static_cast<int32_t>(
      std::nearbyint(static_cast<double>(SamplesToRead) / static_cast<double>(InSampleRateValue)));
}

void TDXAudioIn::PauseInput() {
  std::lock_guard lock(DataLock);
  StopCapture(Wrapper);
}

void TDXAudioIn::ResumeInput() {
  std::lock_guard lock(DataLock);
  StartCapture(Wrapper);
}

void TDXAudioIn::SetRecTime(int32_t Value) {
  RecTimeValue = Value;
  SamplesToRead = Value < 0 ? -1 : static_cast<int64_t>(Value) * static_cast<int64_t>(InSampleRateValue);
}

void TDXAudioIn::StartSource() {
  if (InUse) throw EAuException("The component is busy");
  if (DeviceNumber < 0 || DeviceNumber > CaptureDeviceCountValue - 1)
    throw EAuException("Invalid device number");
  if (RecTimeValue > 0) SamplesToRead = static_cast<int64_t>(RecTimeValue) * static_cast<int64_t>(InSampleRateValue);
  BufferLast = 0;
  BufferNext = 1;
  Delivered = 0;
  InUse = true;
  FrameBytes = static_cast<uint16_t>((InChannelsValue * InBitsPerSampleValue) / 8);
  TotalBytes = SamplesToRead > 0 ? SamplesToRead * FrameBytes : -1;
  OpenCaptureDevice();
  StartCapture(Wrapper);
}

void TDXAudioIn::OpenCaptureDevice() {
  if (DeviceOpenCount > 0) {
    ++DeviceOpenCount;
    return;
  }
  ClearWrapper(Wrapper);
  int rc = CreateCaptureObject(Wrapper, CaptureDevices.Entries[DeviceNumber].Id);
  if (rc != 0) {
    AbandonCaptureDevice();
    throw EAuException("Failed to create DirectSound device: " + CaptureErrorText(rc));
  }
  // 65536 frames. Only whole-byte samples in a channel count the server can carry make a ring;
  // anything else would size a buffer from nonsense (or overflow), so it is refused here.
  const int64_t bytes = static_cast<int64_t>(InBitsPerSampleValue / 8) * kCaptureFrames * InChannelsValue;
  if (bytes <= 0 || InChannelsValue > 32 || InBitsPerSampleValue > 32) {
    AbandonCaptureDevice();
    throw EAuException("Failed to create DirectSound buffer");
  }
  ReadBufferBytes = static_cast<int32_t>(bytes);
  ReadBuffer.assign(static_cast<std::size_t>(ReadBufferBytes), 0);
  rc = CreateCaptureBufferFor(Wrapper, InBitsPerSampleValue, InSampleRateValue, ReadBufferBytes, InChannelsValue);
  if (rc != 0) {
    AbandonCaptureDevice();
    throw EAuException("Failed to create DirectSound buffer");
  }
  DeviceOpenCount = 1;
}

void TDXAudioIn::AbandonCaptureDevice() {
  // A failed open leaves nothing behind: the stop that follows finds no open device.
  ReleaseWrapper(Wrapper);
  ReadBuffer.clear();
  ReadBuffer.shrink_to_fit();
  ReadBufferBytes = 0;
}

void TDXAudioIn::CloseCaptureDevice() {
  if (DeviceOpenCount == 1) {
    ReleaseWrapper(Wrapper);
    ReadBuffer.clear();
    ReadBuffer.shrink_to_fit();
  }
  if (DeviceOpenCount > 0) --DeviceOpenCount;
}

void TDXAudioIn::StopSource() {
  StopCapture(Wrapper);
  CloseCaptureDevice();
  InUse = false;
}

void TDXAudioIn::ProduceBlock(uint8_t*& Buffer, uint32_t& Bytes) {
  if (Exhausted) {
    Buffer = nullptr;
    Bytes = 0;
    return;
  }
  if (!InUse) throw EAuException("The Stream is not opened");
  if (SamplesToRead >= 0 && Delivered.load() >= TotalBytes.load()) {
    Buffer = nullptr;
    Bytes = 0;
    return;
  }
  if (BufferNext >= BufferLast) {
    BufferNext = 0;
    std::this_thread::sleep_for(kRefillPause);
    int64_t count = 0;
    if (CapturedBytes(Wrapper, count, kFirstSoundWaitMs) != 0) count = 0;
    bool overrun = false;
    if (count > ReadBufferBytes) {
      // The device went round the ring past the reader: the oldest sound is lost, the newest
      // ring's worth is handed out.
      count = ReadBufferBytes;
      overrun = true;
    }
    if (ReadCaptured(Wrapper, ReadBuffer.data(), static_cast<int32_t>(count))) overrun = true;
    if (overrun) {
      ++OverrunCountValue;
      if (OnOverrun) PostOverrunEvent(this, OnOverrun);
    }
    BufferLast = static_cast<uint32_t>(count);
  }
  if (BufferLast - BufferNext < Bytes) Bytes = BufferLast - BufferNext;
  // Whole frames only, so that a stop between two blocks never tears one.
  if (FrameBytes > 0 && Bytes >= FrameBytes) Bytes -= Bytes % FrameBytes;
  const int64_t total = TotalBytes.load();
  const int64_t delivered = Delivered.load();
  if (total > 0 && total - delivered < static_cast<int64_t>(Bytes)) Bytes = static_cast<uint32_t>(total - delivered);
  Buffer = ReadBuffer.data() + BufferNext;
  BufferNext += Bytes;
  Delivered += Bytes;
}

}  // namespace qc
