// The window's sound control: the shared recording steps, with a progress window over the main
// window while the sound is converted to MP3.
#include "app/sound_control.h"

#include <QCoreApplication>
#include <QProgressDialog>

#include "app/app_text.h"
#include "audio/sound_recorder.h"

namespace qc::app {

// Holds the one recorder that every method here forwards to, behind P so the header names no
// recorder type.
struct TSoundControl::TImpl {
  TSoundRecorder Recorder;
};

TSoundControl::TSoundControl() : P(std::make_unique<TImpl>()) {}
TSoundControl::~TSoundControl() = default;

// Forwards straight to the recorder, like every method but Finish.
std::vector<std::string> TSoundControl::DeviceNames() { return P->Recorder.DeviceNames(); }

std::string TSoundControl::CheckSetting(const TCaptureSetting& s) {
  return P->Recorder.CheckSetting(s);
}

void TSoundControl::Arm(TCaptureSetting& recordSetting, const TCaptureSetting& s) {
  P->Recorder.Arm(recordSetting, s);
}

std::shared_ptr<TSoundQueue> TSoundControl::SoundQueue() const { return P->Recorder.SoundQueue(); }

void TSoundControl::Start(const TCaptureSetting& recordSetting,
                          std::shared_ptr<const TPictureSpan> picture) {
  P->Recorder.Start(recordSetting, std::move(picture));
}

void TSoundControl::Stop(const TCaptureSetting& recordSetting) { P->Recorder.Stop(recordSetting); }

std::string TSoundControl::Finish(const TCaptureSetting& recordSetting, QWidget* parent) {
  // Created only when a conversion reports progress, so a WAV recording shows nothing.
  std::unique_ptr<QProgressDialog> progress;
  // Finish calls this back with the conversion's progress. The dialog is made at the first call
  // and destroyed when Finish returns, and processEvents keeps the window repainting meanwhile.
  return P->Recorder.Finish(recordSetting, [&](int percent) {
    if (!progress) {
      progress = std::make_unique<QProgressDialog>(parent);
      progress->setObjectName(QStringLiteral("Mp3Progress"));
      progress->setWindowTitle(QStringLiteral("Quillo Capture"));
      progress->setLabelText(Tr("Window", "MP3に変換しています…"));
      // No cancel button: the conversion runs to its end.
      progress->setCancelButton(nullptr);
      progress->setRange(0, 100);
      // Qt shows the dialog only when the conversion looks to last longer than half a second.
      progress->setMinimumDuration(500);
    }
    // A negative percent moves no bar, but events are still processed.
    if (percent >= 0) progress->setValue(percent);
    QCoreApplication::processEvents();
  });
}

void TSoundControl::Discard(TCaptureSetting& recordSetting) { P->Recorder.Discard(recordSetting); }

std::string TSoundControl::RecordingFileName() const { return P->Recorder.RecordingFileName(); }

}  // namespace qc::app
