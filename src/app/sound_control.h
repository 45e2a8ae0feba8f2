#pragma once
// The sound recorded alongside the picture: the capture device list, and the five steps the
// recording control takes - Arm (at Record), Start and Stop (with capture), Finish (complete
// the WAV file, convert it to MP3 when chosen) and Discard (a cancelled capture leaves no
// sound file).

#include <memory>
#include <string>
#include <vector>

#include "core/capture_setting.h"
#include "core/picture_span.h"
#include "core/sound_queue.h"

class QWidget;

namespace qc::app {

class TSoundControl {
 public:
  // Main thread. Creates the sound components.
  TSoundControl();
  ~TSoundControl();
  TSoundControl(const TSoundControl&) = delete;
  TSoundControl& operator=(const TSoundControl&) = delete;

  // Main thread. The capture devices' names, in the system's order.
  std::vector<std::string> DeviceNames();

  // Main thread. Before Record prepares: a message when S asks for a capture device that is
  // not listed any more, else empty.
  std::string CheckSetting(const TCaptureSetting& s);

  // Main thread, all steps. RecordSetting is the window's copy of the last Record's setting;
  // S the setting that Record prepared.
  void Arm(TCaptureSetting& recordSetting, const TCaptureSetting& s);
  // With AudioInAvi, the armed recording's sound for the capture engine; null otherwise.
  std::shared_ptr<TSoundQueue> SoundQueue() const;
  // picture: the recording's span, for the sound to follow (capture_engine.h's PictureSpan).
  void Start(const TCaptureSetting& recordSetting, std::shared_ptr<const TPictureSpan> picture);
  void Stop(const TCaptureSetting& recordSetting);
  // Waits (keeping the window alive, with a progress window over parent while converting)
  // until the sound file is complete. Returns a failure text to show, or empty (a sound that
  // ended early or an MP3 that could not be made: how much sound was kept, and where).
  std::string Finish(const TCaptureSetting& recordSetting, QWidget* parent);
  void Discard(TCaptureSetting& recordSetting);

  // The file that is being recorded now (the temporary WAV file for MP3 output); empty when
  // nothing is armed.
  std::string RecordingFileName() const;

  struct TImpl;

 private:
  std::unique_ptr<TImpl> P;
};

}  // namespace qc::app
