// The sound control of a build without the sound components: no capture device, so every
// recording is soundless.
#include "app/sound_control.h"

namespace qc::app {

struct TSoundControl::TImpl {};

TSoundControl::TSoundControl() : P(std::make_unique<TImpl>()) {}
TSoundControl::~TSoundControl() = default;

std::vector<std::string> TSoundControl::DeviceNames() { return {}; }

void TSoundControl::Arm(TCaptureSetting& RecordSetting, const TCaptureSetting&) {
  RecordSetting.AudioEnabled = false;
}
void TSoundControl::Start(const TCaptureSetting&) {}
void TSoundControl::Stop(const TCaptureSetting&) {}
std::string TSoundControl::Finish(const TCaptureSetting&, QWidget*) { return {}; }
void TSoundControl::Discard(TCaptureSetting& RecordSetting) { RecordSetting.AudioEnabled = false; }
std::string TSoundControl::RecordingFileName() const { return {}; }

}  // namespace qc::app
