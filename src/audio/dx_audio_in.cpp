#include "audio/dx_audio_in.h"

#include <chrono>
#include <cmath>
#include <thread>

#include "audio/sound_aligner.h"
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

// Following the picture. Some sources hand their sound over in bursts of up to about 2 s (the
// server's sine source; a monitor of an output with large buffers), so the ring holds at least
// this many seconds, and at the end the sound up to the last frame is waited for this long after
// the end before the rest is silence (and while recording, a source silent for longer than that
// gets silence up to then).
constexpr int64_t kFollowRingSeconds = 4;
constexpr int64_t kEndWaitNs = 2'500'000'000;
// How far ahead of our clock the server may place captured sound (a monitor's playback latency).
constexpr int64_t kLatestCaptureNs = 1'000'000'000;
// Timestamps of the sound may stray this far before the sound is moved to where they say.
constexpr int64_t kAlignToleranceNs = 20'000'000;
// How long the first frame is waited for; and how often a wait looks again.
constexpr auto kBeginWait = std::chrono::seconds(5);
constexpr auto kFollowPoll = std::chrono::milliseconds(20);

}  // namespace

// ---------------------------------------------------------------------------------------------
// Device layer

void EnumerateCaptureDevices(TCaptureDeviceList& list) {
  list.Count = 0;
  const std::string mark = kDefaultDeviceMark;
  for (auto& source : platform::EnumeratePulseSources(kMaxCaptureDevices, kMaxCaptureDeviceName)) {
    if (list.Count > kMaxCaptureDevices - 1) break;
    list.Entries[list.Count].Id = source.Id;
    list.Entries[list.Count].Name =
        list.Count == 0 ? mark + CutUtf8(source.Description, kMaxCaptureDeviceName - mark.size())
                        : source.Description;
    ++list.Count;
  }
}

std::string UnmarkedDeviceName(const std::string& name) {
  const std::string mark = kDefaultDeviceMark;
  return name.compare(0, mark.size(), mark) == 0 ? name.substr(mark.size()) : name;
}

int32_t FindCaptureDevice(const std::vector<std::string>& names, const std::string& name,
                          int32_t number) {
  const auto count = static_cast<int32_t>(names.size());
  if (name.empty()) {
    if (number < 0) return count > 0 ? 0 : -1;
    return number < count ? number : -1;
  }
  for (int32_t i = 0; i < count; ++i)
    if (names[static_cast<std::size_t>(i)] == name) return i;
  // A name stored while another source was the default: the same device by its own name.
  const std::string wanted = UnmarkedDeviceName(name);
  for (int32_t i = 0; i < count; ++i)
    if (UnmarkedDeviceName(names[static_cast<std::size_t>(i)]) == wanted) return i;
  return -1;
}

void ClearWrapper(DSoundWrapper& wrapper) {
  ReleaseWrapper(wrapper);
  wrapper.DeviceId.clear();
  wrapper.CaptureBytes = 0;
}

int CreateCaptureObject(DSoundWrapper& wrapper, const std::string& id) {
  auto capture = std::make_unique<platform::TPulseCapture>();
  int rc = capture->Connect();
  if (rc != 0) return rc;
  wrapper.Capture = std::move(capture);
  wrapper.DeviceId = id;
  return 0;
}

int CreateCaptureBufferFor(DSoundWrapper& wrapper, uint32_t bitsPerSample, uint32_t sampleRate,
                           int32_t bytes, uint32_t channels) {
  if (!wrapper.Capture || bytes <= 0) return kNoDevice;
  int rc = wrapper.Capture->CreateStream(wrapper.DeviceId, bitsPerSample, sampleRate, channels,
                                         static_cast<std::size_t>(bytes));
  if (rc != 0) return rc;
  wrapper.CaptureBytes = bytes;
  wrapper.HaveCaptureBuffer = true;
  return 0;
}

void StartCapture(DSoundWrapper& wrapper) {
  if (wrapper.Capture && wrapper.HaveCaptureBuffer) wrapper.Capture->Start();
}

void StopCapture(DSoundWrapper& wrapper) {
  if (wrapper.Capture && wrapper.HaveCaptureBuffer) wrapper.Capture->Stop();
}

int CapturedBytes(DSoundWrapper& wrapper, int64_t& count, int32_t maxWaitMs) {
  if (!wrapper.Capture || !wrapper.HaveCaptureBuffer) return kNoDevice;
  bool ended = false;
  uint64_t n = wrapper.Capture->Captured(&ended);
  if (n == 0 && !ended && maxWaitMs > 0) {
    wrapper.Capture->WaitForData(std::chrono::milliseconds(maxWaitMs));
    n = wrapper.Capture->Captured();
  }
  // What a server that went away had delivered is still handed out; after it, 0 ends the sound.
  count = static_cast<int64_t>(n);
  return 0;
}

bool ReadCaptured(DSoundWrapper& wrapper, void* dest, int32_t count, int64_t* firstNs) {
  if (firstNs) *firstNs = TPictureSpan::kUnknown;
  if (!wrapper.Capture || !wrapper.HaveCaptureBuffer || count <= 0) return false;
  return wrapper.Capture->Read(dest, static_cast<std::size_t>(count), firstNs);
}

void ReleaseWrapper(DSoundWrapper& wrapper) {
  if (wrapper.Capture) {
    if (wrapper.HaveCaptureBuffer) wrapper.Capture->Stop();
    wrapper.Capture->Close();
    wrapper.Capture.reset();
  }
  wrapper.HaveCaptureBuffer = false;
}

std::string CaptureErrorText(int code) {
  if (code == kNoDevice) return "No capture device is open";
  return platform::PulseErrorText(code);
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

std::string TDXAudioIn::CaptureDeviceName(int32_t index) const {
  if (index < 0 || index >= CaptureDeviceCountValue) return std::string();
  return CaptureDevices.Entries[index].Name;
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

void TDXAudioIn::SetRecTime(int32_t value) {
  RecTimeValue = value;
  SamplesToRead =
      value < 0 ? -1 : static_cast<int64_t>(value) * static_cast<int64_t>(InSampleRateValue);
}

void TDXAudioIn::StartSource() {
  if (InUse) throw EAuException("The component is busy");
  if (DeviceNumber < 0 || DeviceNumber > CaptureDeviceCountValue - 1)
    throw EAuException("Invalid device number");
  if (RecTimeValue > 0)
    SamplesToRead = static_cast<int64_t>(RecTimeValue) * static_cast<int64_t>(InSampleRateValue);
  BufferLast = 0;
  BufferNext = 1;
  Delivered = 0;
  InUse = true;
  FrameBytes = static_cast<uint16_t>((InChannelsValue * InBitsPerSampleValue) / 8);
  TotalBytes = SamplesToRead > 0 ? SamplesToRead * FrameBytes : -1;
  FollowStopped = false;
  EndSeenNs = TPictureSpan::kUnknown;
  PaddedValue = 0;
  EndExpired = false;
  Aligner.reset();
  if (Picture)
    Aligner = std::make_unique<TSoundAligner>(
        InSampleRateValue, FrameBytes, InBitsPerSampleValue == 8 ? 0x80 : 0, kAlignToleranceNs);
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
  // 65536 frames (following the picture: at least kFollowRingSeconds). Only whole-byte samples in
  // a channel count the server can carry make a ring; anything else would size a buffer from
  // nonsense (or overflow), so it is refused here.
  const int64_t frames =
      Aligner ? std::max<int64_t>(kCaptureFrames, kFollowRingSeconds *
                                                      std::min<uint32_t>(InSampleRateValue, 384000))
              : kCaptureFrames;
  const int64_t bytes = static_cast<int64_t>(InBitsPerSampleValue / 8) * frames * InChannelsValue;
  if (bytes <= 0 || InChannelsValue > 32 || InBitsPerSampleValue > 32) {
    AbandonCaptureDevice();
    throw EAuException("Failed to create DirectSound buffer");
  }
  ReadBufferBytes = static_cast<int32_t>(bytes);
  ReadBuffer.assign(static_cast<std::size_t>(ReadBufferBytes), 0);
  rc = CreateCaptureBufferFor(Wrapper, InBitsPerSampleValue, InSampleRateValue, ReadBufferBytes,
                              InChannelsValue);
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

void TDXAudioIn::ProduceBlock(uint8_t*& buffer, uint32_t& bytes) {
  if (Exhausted) {
    buffer = nullptr;
    bytes = 0;
    return;
  }
  if (!InUse) throw EAuException("The Stream is not opened");
  if (SamplesToRead >= 0 && Delivered.load() >= TotalBytes.load()) {
    buffer = nullptr;
    bytes = 0;
    return;
  }
  if (BufferNext >= BufferLast && Aligner) {
    BufferNext = 0;
    BufferLast = 0;
    if (!RefillFollowing()) {
      buffer = nullptr;
      bytes = 0;
      return;
    }
    BufferLast = static_cast<uint32_t>(ReadBuffer.size());
  } else if (BufferNext >= BufferLast) {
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
  if (BufferLast - BufferNext < bytes) bytes = BufferLast - BufferNext;
  // Whole frames only, so that a stop between two blocks never tears one.
  if (FrameBytes > 0 && bytes >= FrameBytes) bytes -= bytes % FrameBytes;
  const int64_t total = TotalBytes.load();
  const int64_t delivered = Delivered.load();
  if (total > 0 && total - delivered < static_cast<int64_t>(bytes))
    bytes = static_cast<uint32_t>(total - delivered);
  buffer = ReadBuffer.data() + BufferNext;
  BufferNext += bytes;
  Delivered += bytes;
}

bool TDXAudioIn::RefillFollowing() {
  using Clock = std::chrono::steady_clock;
  // Nothing is placed before the picture's first frame is known.
  const auto waitFrom = Clock::now();
  while (Picture->Begin() == TPictureSpan::kUnknown) {
    if (FollowStopped || Clock::now() - waitFrom > kBeginWait) return false;
    std::this_thread::sleep_for(kFollowPoll);
  }
  Aligner->SetBegin(Picture->Begin());
  if (Picture->End() == TPictureSpan::kUnknown) std::this_thread::sleep_for(kRefillPause);
  for (;;) {
    if (FollowStopped) return false;
    const int64_t end = Picture->End();
    if (end != TPictureSpan::kUnknown && !Aligner->HasEnd()) {
      Aligner->SetEnd(end);
      EndSeenNs = TPictureSpan::Now();
    }
    if (Aligner->Complete()) return false;
    int64_t count = 0;
    bool ended = false;
    if (Wrapper.Capture && Wrapper.HaveCaptureBuffer) {
      count = static_cast<int64_t>(Wrapper.Capture->Captured(&ended));
    }
    if (count > 0) {
      bool overrun = count > ReadBufferBytes;
      count = std::min<int64_t>(count, ReadBufferBytes);
      CaptureScratch.resize(static_cast<size_t>(count));
      int64_t firstNs = TPictureSpan::kUnknown;
      // After an overrun the lost stretch becomes silence: the time of what follows says where.
      if (ReadCaptured(Wrapper, CaptureScratch.data(), static_cast<int32_t>(count), &firstNs))
        overrun = true;
      if (overrun) {
        ++OverrunCountValue;
        if (OnOverrun) PostOverrunEvent(this, OnOverrun);
      }
      // The time is the server's word: sound cannot have been captured later than it came
      // (a monitor's time runs ahead by its playback latency, well under a second). A time
      // past that would make the aligner pad silence up to it, so it is taken as unknown.
      if (firstNs != TPictureSpan::kUnknown && firstNs > TPictureSpan::Now() + kLatestCaptureNs)
        firstNs = TPictureSpan::kUnknown;
      Aligner->Add(CaptureScratch.data(), CaptureScratch.size(), firstNs);
    } else if (Aligner->HasEnd() && !Aligner->Placed() &&
               (ended || TPictureSpan::Now() > std::max(end, EndSeenNs) + kEndWaitNs)) {
      // The server has not delivered up to the last frame in time (or is gone): silence.
      EndExpired = !ended;
      Aligner->PadToEnd();
    } else if (ended && !Aligner->HasEnd()) {
      return false;  // gone before the picture ended: the sound ends early
    } else if (!ended && !Aligner->HasEnd() &&
               TPictureSpan::Now() - kEndWaitNs > Aligner->TimeOf(Aligner->Frames())) {
      // A source that has given nothing for longer than any server holds sound back (a monitor
      // of an idle output): silence so far, so that the gap never piles up.
      Aligner->PadTo(TPictureSpan::Now() - kEndWaitNs);
    }
    // Never past the frames taken so far: a picture running late makes its end earlier than
    // the sound already captured.
    const int64_t covered = Picture->Covered();
    Aligner->Take(ReadBuffer, covered == TPictureSpan::kUnknown ? 0 : Aligner->FrameAt(covered));
    PaddedValue = Aligner->PaddedFrames();
    if (!ReadBuffer.empty()) return true;
    if (count == 0 && !Aligner->Complete() && Wrapper.Capture)
      Wrapper.Capture->WaitForData(kFollowPoll * 2);
  }
}

}  // namespace qc
