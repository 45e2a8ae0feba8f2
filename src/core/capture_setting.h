#pragma once
// One recording's settings, and the list of named profiles.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/pixel_format.h"
#include "core/thread_priority.h"

namespace qc {

// A window of the display system (an X11 window id); 0 means the whole screen.
using TWindowHandle = uint32_t;

// Values of the enumerated fields below. The fields keep the byte the profile file holds (a
// hand-edited file may hold any value, and the profile table reads and writes every field as a
// number), so these are plain enumerations over that byte: they compare with and assign to a
// field as they are. PixelFormat takes TPixelFormat's pf8bit, pf16bit and pf24bit; the
// priorities and CaptureBackend take scoped values through StoredValue.
enum TTargetWindow : uint8_t { twDesktop = 0, twActiveWindow = 1, twChosenWindow = 2 };
enum TCaptureAreaType : uint8_t { caWholeWindow = 0, caClientArea = 1 };
enum TSourceTransferAreaType : uint8_t { stWholeArea = 0, stCustomRect = 1 };
enum TDestTransferAreaType : uint8_t { dtWholePicture = 0, dtCustomRect = 1, dtAutoFit = 2 };
enum TAudioOutFormat : uint8_t { afWave = 0, afMP3 = 1 };

// The setting's CaptureBackend values: automatic is the portal in a Wayland session, X11 otherwise.
enum class TCaptureBackend : uint8_t { cbAutomatic = 0, cbX11 = 1, cbPortal = 2 };

// The byte a field stores for a value of a scoped enumeration (TThreadPriority, TCaptureBackend).
template <typename TEnum>
constexpr uint8_t StoredValue(TEnum value) {
  return static_cast<uint8_t>(value);
}

struct TCaptureSetting {
  std::string ProfileName;
  TWindowHandle TargetWindowHandle = 0;     // not stored in Setting.ini
  std::string AviFileName;                  // not stored; empty = "Temp.avi" in the program folder
  uint8_t TargetWindow = twDesktop;         // a TTargetWindow
  uint8_t CaptureAreaType = caWholeWindow;  // a TCaptureAreaType
  int32_t SourceX = 0;
  int32_t SourceY = 0;
  int32_t SourceWidth = 512;
  int32_t SourceHeight = 384;
  uint8_t SourceTransferAreaType = stWholeArea;  // a TSourceTransferAreaType
  int32_t DestX = 0;
  int32_t DestY = 0;
  int32_t DestWidth = 512;
  int32_t DestHeight = 384;
  uint8_t DestTransferAreaType = dtAutoFit;  // a TDestTransferAreaType
  int32_t AviWidth = 512;
  int32_t AviHeight = 384;
  uint8_t PixelFormat = pf16bit;  // pf8bit, pf16bit or pf24bit
  int32_t FPS = 30;
  bool MirrorVert = false;
  bool MirrorHorz = false;
  bool AudioEnabled = true;
  std::string AudioInDeviceName;
  int32_t AudioInDeviceNumber = -1;
  int32_t AudioInFreq = 44100;
  int32_t AudioInQubit = 16;
  int32_t AudioInChannels = 2;
  uint8_t AudioOutFormat = afWave;  // a TAudioOutFormat
  int32_t AudioOutMP3Bitrate = 128;
  int32_t AudioOutMP3Quality = 5;
  bool AudioInAvi = false;       // sound as a second stream of the AVI file, no sound file
  std::string AudioOutFileName;  // not stored; empty = the AVI path with the sound extension
  uint8_t CapturePriority = StoredValue(TThreadPriority::tpHigher);
  uint8_t EncodePriority = StoredValue(TThreadPriority::tpNormal);
  int32_t HotKey = 12;    // index into the key list
  int32_t HotKeyMod = 3;  // index into the modifier list
  bool StowholdEnabled = false;
  int32_t StowholdSize = 90;
  bool DesktopTrimingEnabled = false;
  bool DrawCursor = false;  // the pointer drawn into the frames; off for profiles stored before it
  uint8_t CaptureBackend = StoredValue(TCaptureBackend::cbAutomatic);

  bool operator==(const TCaptureSetting&) const = default;
};

using TCaptureSettingList = std::vector<TCaptureSetting>;

// The values a profile takes for keys missing from Setting.ini (the member initialisers above);
// position counts from 0 and names the profile "Default" + (position + 1).
TCaptureSetting MissingKeyDefaults(size_t position);

// The setting an untouched main window gives: differs from the missing-key defaults in
// CaptureAreaType (1), AudioEnabled (false), EncodePriority (2) and DrawCursor (true), has an
// empty profile name and takes the first capture device when there is one.
TCaptureSetting MainWindowDefaults(const std::string& firstCaptureDevice = {},
                                   bool haveCaptureDevice = false);

// The file name with the extension of its last component replaced by ext (".wav"); a name
// without an extension gets it.
std::string ChangeFileExt(const std::string& name, const std::string& ext);
// The output names Record fills in: an empty AviFileName becomes programFolder + "Temp.avi"; an
// empty AudioOutFileName becomes the AVI path; the sound name then takes the extension of the
// sound format (".wav", or ".mp3" for MP3 output).
void FillDefaultFileNames(TCaptureSetting& setting, const std::string& programFolder);

// Hotkey tables: key index 0..11 = F1..F12 (virtual keys 0x70..0x7B), 12 = Print Screen (0x2C);
// modifier index 0 none, 1 Shift (0x2000), 2 Ctrl (0x4000), 3 Alt (0x8000).
inline constexpr int kHotKeyCount = 13;
inline constexpr int kHotKeyModCount = 4;
extern const char* const kHotKeyCaptions[kHotKeyCount];
extern const char* const kHotKeyModCaptions[kHotKeyModCount];
// Virtual key of a key index; indices outside the list fall back to Print Screen.
uint16_t HotKeyVirtualKey(int32_t hotKeyIndex);
// Modifier bits of a modifier index; indices outside the list fall back to Alt.
uint16_t HotKeyModifierBits(int32_t hotKeyModIndex);
// The 16-bit shortcut value: modifier bits OR virtual key (Alt + Print Screen = 0x802C).
uint16_t HotKeyValue(int32_t hotKeyIndex, int32_t hotKeyModIndex);

// Captions of the enumerations, as the main window lists them.
extern const char* const
    kTargetWindowCaptions[3];  // デスクトップ, アクティブウィンドウ, 指定ウィンドウ
extern const char* const kCaptureAreaTypeCaptions[2];  // 全体, クライアント
extern const char* const kSourceTransferCaptions[2];   // 全体, 指定
extern const char* const kDestTransferCaptions[3];     // 全体, 指定, 自動調整
extern const char* const kPixelFormatCaptions[3];      // 8bit, 16bit, 24bit (PixelFormat 3, 5, 6)
extern const uint8_t kPixelFormatValues[3];
extern const char* const kAudioOutFormatCaptions[2];  // Wave, MP3
extern const char* const kPriorityCaptions[7];        // "0 - Idle" .. "6 - TimeCritical"

}  // namespace qc
