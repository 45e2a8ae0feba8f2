#pragma once
// TDXAudioIn: the pipeline source that records from a sound capture device. It lists the
// capture devices when it is created, opens the one chosen by DeviceNumber when its sink opens
// it, keeps a ring of 65536 frames (following a picture: at least 4 s) filling from the device,
// and hands the captured PCM to the sink in blocks. The device layer below (DSoundWrapper and its
// routines) speaks to the sound server through platform/pulse.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/au_classes.h"
#include "core/picture_span.h"

namespace qc {

class TSoundAligner;

namespace platform {
class TPulseCapture;
}

// ---------------------------------------------------------------------------------------------
// Device layer

// One capture device: the server's source name (empty for the server's default source) and its
// name for people, at most 127 bytes of UTF-8.
struct TCaptureDevice {
  std::string Id;
  std::string Name;
};

constexpr int32_t kMaxCaptureDevices = 16;
constexpr std::size_t kMaxCaptureDeviceName = 127;

struct TCaptureDeviceList {
  int32_t Count = 0;
  TCaptureDevice Entries[kMaxCaptureDevices];
};

// The device objects of one open capture device.
struct DSoundWrapper {
  std::unique_ptr<platform::TPulseCapture> Capture;  // the connection to the sound server
  std::string DeviceId;                              // the device the connection is for
  bool HaveCaptureBuffer = false;                    // the record stream exists
  int32_t CaptureBytes = 0;                          // the capture ring's size in bytes
};

// Routines of the device layer. Result codes: 0 success, else the sound server's error code;
// CaptureErrorText gives its text. Called by the owner of the wrapper only.

// Fills List: entry 0 the default device, its name marked with kDefaultDeviceMark, then every
// other capture device once, at most 16 in all.
void EnumerateCaptureDevices(TCaptureDeviceList& list);

// Put before the name of the default device's entry, so that people can tell it apart.
constexpr const char* kDefaultDeviceMark = "[既定] ";
// The device's own name: Name without the default mark.
std::string UnmarkedDeviceName(const std::string& name);
// The entry of Names (as listed) that a setting means: by Name when it is given (an exact
// match, else the same device's name with or without the mark), else by Number (negative: the
// default entry, 0). -1 when the setting names a device that is not listed.
int32_t FindCaptureDevice(const std::vector<std::string>& names, const std::string& name,
                          int32_t number);
// Releases whatever the wrapper holds and empties it.
void ClearWrapper(DSoundWrapper& wrapper);
// Connects to the sound server for the device Id.
int CreateCaptureObject(DSoundWrapper& wrapper, const std::string& id);
// Creates the capture ring of Bytes bytes and the stream filling it from the device, in the
// format given (8-bit unsigned, 16/24-bit signed little-endian PCM); not yet running.
int CreateCaptureBufferFor(DSoundWrapper& wrapper, uint32_t bitsPerSample, uint32_t sampleRate,
                           int32_t bytes, uint32_t channels);
void StartCapture(DSoundWrapper& wrapper);
void StopCapture(DSoundWrapper& wrapper);
// Count <- bytes captured and not yet read. More than CaptureBytes means the device has gone
// round the ring past the reader. Waits up to MaxWait for the first byte when nothing is there
// and the device is still delivering. On failure Count is not written.
int CapturedBytes(DSoundWrapper& wrapper, int64_t& count, int32_t maxWaitMs);
// Copies Count bytes from the ring to Dest (the newest Count bytes when the device has lapped
// the reader; then true is returned). FirstNs, when given, receives when the first byte copied
// was captured (monotonic nanoseconds), or TPictureSpan::kUnknown.
bool ReadCaptured(DSoundWrapper& wrapper, void* dest, int32_t count, int64_t* firstNs = nullptr);
// Stops and releases the stream and the connection.
void ReleaseWrapper(DSoundWrapper& wrapper);
std::string CaptureErrorText(int code);

// ---------------------------------------------------------------------------------------------

class TDXAudioIn : public TAuInput {
 public:
  // Main thread. Lists the capture devices (this waits for the sound server, at most about 2 s
  // when it does not answer).
  TDXAudioIn();
  ~TDXAudioIn() override;

  // Format of the capture; set on the main thread while no sink runs.
  uint32_t InBitsPerSample() override { return InBitsPerSampleValue; }
  uint32_t InChannels() override { return InChannelsValue; }
  uint32_t InSampleRate() override { return InSampleRateValue; }
  void SetInBitsPerSample(uint32_t value) { InBitsPerSampleValue = value; }
  void SetInChannels(uint32_t value) { InChannelsValue = value; }
  void SetInSampleRate(uint32_t value) { InSampleRateValue = value; }

  // 0 while SamplesToRead is negative, else the limit in whole seconds (rounded).
  int32_t DurationSeconds() override;
  // SamplesToRead.
  int64_t SampleCount() override { return SamplesToRead; }
  // Stop and restart the capture (nothing in the program calls them).
  void PauseInput() override;
  void ResumeInput() override;

  // Main thread. Stores it; a negative value sets SamplesToRead to -1, any other to
  // RecTime * InSampleRate (the rate as it is now).
  void SetRecTime(int32_t value);
  int32_t RecTime() const { return RecTimeValue; }

  // Thread-safe (the list is fixed at creation). 0 to 16.
  int32_t CaptureDeviceCount() const { return CaptureDeviceCountValue; }
  // Thread-safe. The name of entry Index, or "" outside 0 .. CaptureDeviceCount - 1.
  std::string CaptureDeviceName(int32_t index) const;
  // Thread-safe. Overruns counted since creation.
  int32_t OverrunCount() const { return OverrunCountValue.load(); }

  // Published properties, set on the main thread while no sink runs.
  int64_t SamplesToRead = -1;  // frames to capture; negative: no limit
  int32_t DeviceNumber = 0;    // index into the device list
  // Posted through the event thread when the sink fell so far behind that sound was lost.
  TOverrunEvent OnOverrun;

  // Main thread, while no sink runs. With a span the sound handed out follows the picture: it
  // starts with what was captured when the first frame was due and ends when the span ends, after
  // waiting (a while) for what the server still holds up to then; stretches the source gave
  // nothing for are silence (see TSoundAligner). Null: everything captured from the start on,
  // until the sink stops.
  void FollowPicture(std::shared_ptr<const TPictureSpan> span) { Picture = std::move(span); }
  // Thread-safe. Ends a run that follows the picture at once (a cancelled recording).
  void StopFollowing() { FollowStopped = true; }
  // Thread-safe. Of the run following the picture: frames of silence put in so far, and whether
  // the end was padded because the server had not delivered up to it in time.
  int64_t PaddedFrames() const { return PaddedValue.load(); }
  bool EndWaitExpired() const { return EndExpired.load(); }

 protected:
  void StartSource() override;
  void StopSource() override;
  void ProduceBlock(uint8_t*& buffer, uint32_t& bytes) override;

 private:
  void OpenCaptureDevice();
  void CloseCaptureDevice();
  // Releases the device objects and the block buffer after a failed open.
  void AbandonCaptureDevice();
  // Fills ReadBuffer with the next stretch of sound on the picture's timeline; false when the
  // sound is complete (or cannot go on).
  bool RefillFollowing();

  DSoundWrapper Wrapper;
  TCaptureDeviceList CaptureDevices;
  int32_t ReadBufferBytes = 0;
  std::vector<uint8_t> ReadBuffer;
  int32_t CaptureDeviceCountValue = 0;
  uint32_t InBitsPerSampleValue = 8;
  uint32_t InChannelsValue = 1;
  uint32_t InSampleRateValue = 8000;
  int32_t DeviceOpenCount = 0;
  int32_t RecTimeValue = -1;
  std::atomic<int32_t> OverrunCountValue{0};
  std::shared_ptr<const TPictureSpan> Picture;
  std::unique_ptr<TSoundAligner> Aligner;      // while a run follows the picture
  std::vector<uint8_t> CaptureScratch;         // what one refill reads from the ring
  int64_t EndSeenNs = TPictureSpan::kUnknown;  // when the run learnt the picture's end
  std::atomic<bool> FollowStopped{false};
  std::atomic<int64_t> PaddedValue{0};
  std::atomic<bool> EndExpired{false};
};

}  // namespace qc
