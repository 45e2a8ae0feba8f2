#pragma once
// The sound recorded alongside the picture: the capture devices, and the five steps a recording
// takes - Arm (when it is prepared), Start and Stop (with capture), Finish (complete the WAV
// file, convert it to MP3 when chosen) and Discard (a cancelled capture leaves no sound file).
// Capture device -> WAV sink during capture; for MP3 output the WAV file is a temporary one,
// created exclusively with an unguessable name in the output's folder, which the WAV source ->
// MP3 sink chain converts afterwards and then deletes.
//
// Main thread only. Waits keep running the steps worker threads hand to the main thread.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/capture_setting.h"

namespace qc {

class TSoundRecorder {
 public:
  TSoundRecorder();
  ~TSoundRecorder();
  TSoundRecorder(const TSoundRecorder&) = delete;
  TSoundRecorder& operator=(const TSoundRecorder&) = delete;

  // The capture devices' names, in the system's order (entry 0 is the default device).
  std::vector<std::string> DeviceNames();

  // RecordSetting is the caller's copy of the recording's setting (its AudioEnabled is cleared
  // when no sound can be recorded); S the setting that was prepared. The device is chosen by
  // AudioInDeviceName when a device of that name exists, else by AudioInDeviceNumber.
  void Arm(TCaptureSetting& RecordSetting, const TCaptureSetting& S);
  void Start(const TCaptureSetting& RecordSetting);
  void Stop(const TCaptureSetting& RecordSetting);
  // Waits until the sound file is complete (converted to MP3 when chosen). Progress is called
  // about every 100 ms while converting, with the percentage done (-1 while unknown). Returns a failure text to
  // show, or empty.
  std::string Finish(const TCaptureSetting& RecordSetting, const std::function<void(int)>& Progress = {});
  void Discard(TCaptureSetting& RecordSetting);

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
