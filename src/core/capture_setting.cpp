/*
 * Builds the settings a new profile or an untouched main window starts from, fills in output file
 * names before recording, and turns hotkey list positions into shortcut values. It also holds the
 * caption tables the main window lists, with kPixelFormatValues giving the stored byte for each
 * pixel-format caption position.
 */
#include "core/capture_setting.h"

#include "core/translate.h"

namespace qc {

// Position 0 gives "Default1" and position 4 gives "Default5"; every other field keeps its member
// initialiser.
TCaptureSetting MissingKeyDefaults(size_t position) {
  TCaptureSetting s;
  s.ProfileName = "Default" + std::to_string(position + 1);
  return s;
}

// With haveCaptureDevice false, the device name is empty and the number is -1, whatever
// firstCaptureDevice holds; with it true, the device is number 0.
TCaptureSetting MainWindowDefaults(const std::string& firstCaptureDevice, bool haveCaptureDevice) {
  TCaptureSetting s;
  s.ProfileName.clear();
  s.CaptureAreaType = caClientArea;
  s.AudioEnabled = false;
  s.EncodePriority = StoredValue(TThreadPriority::tpLower);
  s.DrawCursor = true;
  s.AudioInDeviceName = haveCaptureDevice ? firstCaptureDevice : std::string();
  s.AudioInDeviceNumber = haveCaptureDevice ? 0 : -1;
  return s;
}

// Only a dot after the last '/' counts: "a.b/rec" with ".wav" gives "a.b/rec.wav", while
// "a/rec.avi" gives "a/rec.wav".
std::string ChangeFileExt(const std::string& name, const std::string& ext) {
  const size_t slash = name.find_last_of('/');
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name + ext;
  return name.substr(0, dot) + ext;
}

// The extension step also runs on a name the caller gave: with MP3 output, a given "/tmp/s.wav"
// becomes "/tmp/s.mp3".
void FillDefaultFileNames(TCaptureSetting& setting, const std::string& programFolder) {
  if (setting.AviFileName.empty()) setting.AviFileName = programFolder + "Temp.avi";
  if (setting.AudioOutFileName.empty()) setting.AudioOutFileName = setting.AviFileName;
  setting.AudioOutFileName =
      ChangeFileExt(setting.AudioOutFileName, setting.AudioOutFormat == afMP3 ? ".mp3" : ".wav");
}

const char* const kHotKeyCaptions[kHotKeyCount] = {
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12", "PrintScreen"};
const char* const kHotKeyModCaptions[kHotKeyModCount] = {QC_TRANSLATE_NOOP("Setting", "なし"),
                                                         "Shift", "Ctrl", "Alt"};

uint16_t HotKeyVirtualKey(int32_t hotKeyIndex) {
  if (hotKeyIndex >= 0 && hotKeyIndex < 12) return static_cast<uint16_t>(0x70 + hotKeyIndex);
  return 0x2C;
}

uint16_t HotKeyModifierBits(int32_t hotKeyModIndex) {
  static constexpr uint16_t kBits[kHotKeyModCount] = {0, 0x2000, 0x4000, 0x8000};
  if (hotKeyModIndex >= 0 && hotKeyModIndex < kHotKeyModCount) return kBits[hotKeyModIndex];
  return 0x8000;
}

// Alt (index 3) with F1 (index 0) gives 0x8000 | 0x70 = 0x8070.
uint16_t HotKeyValue(int32_t hotKeyIndex, int32_t hotKeyModIndex) {
  return static_cast<uint16_t>(HotKeyModifierBits(hotKeyModIndex) | HotKeyVirtualKey(hotKeyIndex));
}

const char* const kTargetWindowCaptions[3] = {"デスクトップ", "アクティブウィンドウ",
                                              "指定ウィンドウ"};
const char* const kCaptureAreaTypeCaptions[2] = {"全体", "クライアント"};
const char* const kSourceTransferCaptions[2] = {"全体", "指定"};
const char* const kDestTransferCaptions[3] = {"全体", "指定", "自動調整"};
const char* const kPixelFormatCaptions[3] = {"8bit", "16bit", "24bit"};
// Parallel to kPixelFormatCaptions: the caption at a list position stores the byte at the same
// position.
const uint8_t kPixelFormatValues[3] = {pf8bit, pf16bit, pf24bit};
const char* const kAudioOutFormatCaptions[2] = {"Wave", "MP3"};
const char* const kPriorityCaptions[7] = {"0 - Idle",        "1 - Lowest", "2 - Lower",
                                          "3 - Normal",      "4 - Higher", "5 - Highest",
                                          "6 - TimeCritical"};

}  // namespace qc
