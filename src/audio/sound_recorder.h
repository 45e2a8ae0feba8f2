#pragma once
// The sound recorded alongside the picture: the capture devices, and the five steps a recording
// takes - Arm (when it is prepared), Start and Stop (with capture), Finish (complete the WAV
// file, convert it to MP3 when chosen) and Discard (a cancelled capture leaves no sound file).
// Capture device -> WAV sink during capture. The WAV file is created exclusively, with an
// unguessable name in the output's folder, when capture starts, and is written and read only
// through that descriptor: for WAV output it replaces the user's file at once, for MP3 output
// it stays a temporary one that the WAV source -> MP3 sink chain converts afterwards into a
// second temporary file, put in place when complete. Arm creates and deletes nothing, so a
// cancelled preparation leaves every file as it was.
// With AudioInAvi there is no sound file: Arm makes a sound queue, and from Start to Stop the
// capture device -> raw PCM or streamed MP3 sink chain fills it for the AVI writer; Stop (after
// stopping the sink) and Discard close it, as does a start that fails.
// Started with the picture's span, the sound follows the picture: it starts with the sound
// captured when the first frame was due and ends at the span's end, whatever the source's
// buffering (silence where the source gave nothing, counted); Stop then only marks the stop, the
// run ends by itself at the span's end, and the sink closes the queue as its run ends.
//
// Main thread only. Waits keep running the steps worker threads hand to the main thread.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/capture_setting.h"
#include "core/picture_span.h"
#include "core/sound_queue.h"

namespace qc {

class TSoundRecorder {
 public:
  TSoundRecorder();
  ~TSoundRecorder();
  TSoundRecorder(const TSoundRecorder&) = delete;
  TSoundRecorder& operator=(const TSoundRecorder&) = delete;

  // The capture devices' names, in the system's order (entry 0 is the default device).
  std::vector<std::string> DeviceNames();

  // Before a recording is prepared: a text to show when S asks for sound from a device that
  // is not listed (by name, or by number when no name is stored), else empty. Without any
  // device the recording is simply soundless, which is not reported here.
  std::string CheckSetting(const TCaptureSetting& s);

  // RecordSetting is the caller's copy of the recording's setting (its AudioEnabled is cleared
  // when no sound can be recorded); S the setting that was prepared. The device is chosen by
  // AudioInDeviceName, or without a name by AudioInDeviceNumber (negative: the default).
  void Arm(TCaptureSetting& recordSetting, const TCaptureSetting& s);
  // picture: the running recording's span (capture_engine.h), to follow; null records from now
  // until Stop.
  void Start(const TCaptureSetting& recordSetting,
             std::shared_ptr<const TPictureSpan> picture = {});
  void Stop(const TCaptureSetting& recordSetting);
  // Waits until the sound file is complete (converted to MP3 when chosen). Progress is called
  // about every 100 ms while converting, with the percentage done (-1 while unknown). Returns a
  // failure text to show, or empty: a sound that could not be recorded to the end, or an MP3
  // that could not be made, is reported with the seconds of sound kept and the file holding
  // them (the temporary WAV file is then kept).
  std::string Finish(const TCaptureSetting& recordSetting,
                     const std::function<void(int)>& progress = {});
  void Discard(TCaptureSetting& recordSetting);

  // True while the sound of a started recording is still being recorded (false once it has
  // ended, on its own or by Stop).
  bool IsRecording() const;

  // Seconds of sound recorded so far, and the capture device's overruns since Start (for a
  // status display; main thread).
  double RecordedSeconds() const;
  int32_t Overruns() const;
  // Following the picture: seconds of silence put where the source gave nothing, and whether
  // the end was padded because the server had not delivered up to it in time.
  double PaddedSeconds() const;
  bool EndWaitExpired() const;

  // The queue the armed recording's sound goes to with AudioInAvi (for the capture engine, before
  // capture starts); null otherwise.
  std::shared_ptr<TSoundQueue> SoundQueue() const;

  // The file being recorded now (the temporary WAV file for MP3 output); empty when nothing is
  // armed.
  std::string RecordingFileName() const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> P;
};

// The folder of a file name with its trailing '/'; fallback for a bare name.
std::string FolderOfFile(const std::string& fileName, const std::string& fallback);

}  // namespace qc
