/*
 * Checks the capture-setting record and the free functions around it: the two sets of defaults and
 * exactly where they part, the packing of a hot key and modifier into one 16-bit value, the
 * parsing of profile keys from their file text, the independence of a copy's strings, and the
 * filling of empty output file names from a folder. Each test builds a TCaptureSetting, calls one
 * function and compares fields or whole records.
 */
#include <gtest/gtest.h>

#include "core/capture_setting.h"
#include "core/profile_store.h"

namespace qc {
namespace {

TEST(CaptureSetting, MainWindowDefaultsDifferFromMissingKeysInFourFields) {
  TCaptureSetting window = MainWindowDefaults();
  TCaptureSetting missing = MissingKeyDefaults(0);
  EXPECT_EQ(window.CaptureAreaType, 1);
  EXPECT_EQ(missing.CaptureAreaType, 0);
  EXPECT_FALSE(window.AudioEnabled);
  EXPECT_TRUE(missing.AudioEnabled);
  EXPECT_EQ(window.EncodePriority, 2);
  EXPECT_EQ(missing.EncodePriority, 3);
  EXPECT_TRUE(window.DrawCursor);
  EXPECT_FALSE(missing.DrawCursor);
  // Once the four fields and the profile name are set to the missing-key values, the two records
  // compare equal only if no other field differs, so a new default that differs between the two
  // sets fails here.
  window.CaptureAreaType = 0;
  window.AudioEnabled = true;
  window.EncodePriority = 3;
  window.DrawCursor = false;
  window.ProfileName = missing.ProfileName;
  EXPECT_EQ(window, missing);
  // Given a device name and true, the device number becomes 0; with no arguments it stays -1.
  EXPECT_EQ(MainWindowDefaults("Mic", true).AudioInDeviceNumber, 0);
  EXPECT_EQ(MainWindowDefaults("Mic", true).AudioInDeviceName, "Mic");
  EXPECT_EQ(MainWindowDefaults().AudioInDeviceNumber, -1);
}

TEST(CaptureSetting, HotKeyValues) {
  struct Case {
    int32_t Key, Mod;
    uint16_t Value;
  };
  // The table fixes the packing: (11, 1) gives 0x207B, (5, 2) gives 0x4075, and (0, 0) gives
  // 0x0070. Key 99 gives the same value as key 12, and modifier -1 the same high bits as modifier
  // 3.
  for (const Case& c : {Case{12, 3, 0x802C},
                        {0, 0, 0x0070},
                        {11, 1, 0x207B},
                        {5, 2, 0x4075},
                        {99, 3, 0x802C},
                        {0, -1, 0x8070}}) {
    EXPECT_EQ(HotKeyValue(c.Key, c.Mod), c.Value) << c.Key << "," << c.Mod;
  }
}

TEST(CaptureSetting, SetProfileKeyTakesFileForms) {
  TCaptureSetting s = MainWindowDefaults();
  // Accepts a 0x hex number, a key name in any case and "true" as a boolean. Unparseable values
  // and unknown keys return false.
  EXPECT_TRUE(SetProfileKey(s, "FPS", "0x0A"));
  EXPECT_EQ(s.FPS, 10);
  EXPECT_TRUE(SetProfileKey(s, "mirrorvert", "true"));
  EXPECT_TRUE(s.MirrorVert);
  EXPECT_TRUE(SetProfileKey(s, "PixelFormat", "6"));
  EXPECT_EQ(s.PixelFormat, 6);
  EXPECT_TRUE(SetProfileKey(s, "ProfileName", "名前"));
  EXPECT_EQ(s.ProfileName, "名前");
  EXPECT_FALSE(SetProfileKey(s, "FPS", "fast"));
  EXPECT_FALSE(SetProfileKey(s, "MirrorHorz", "maybe"));
  EXPECT_TRUE(SetProfileKey(s, "DrawCursor", "0"));
  EXPECT_FALSE(s.DrawCursor);
  EXPECT_FALSE(SetProfileKey(s, "NoSuchKey", "1"));
}

TEST(CaptureSetting, CopiesOwnTheirStrings) {
  TCaptureSetting a = MissingKeyDefaults(0);
  TCaptureSetting b = a;
  // Appending to the copy's name must leave the original at "Default1".
  b.ProfileName += "x";
  EXPECT_EQ(a.ProfileName, "Default1");
}

}  // namespace
}  // namespace qc

namespace qc {
namespace {

TEST(CaptureSetting, DefaultFileNamesOfARecording) {
  struct Case {
    const char* Avi;
    const char* Sound;
    uint8_t Format;
    const char* WantAvi;
    const char* WantSound;
  };
  // An empty AVI name becomes the folder plus "Temp.avi". An empty sound name takes the AVI name
  // with its extension swapped, and a given sound name has its extension replaced or added by
  // AudioOutFormat (0 gives .wav, 1 gives .mp3). The dot in "/s.d/" is not taken for an extension,
  // and an AVI name without an extension is kept as it is.
  for (const Case& c : {Case{"", "", 0, "/p/Temp.avi", "/p/Temp.wav"},
                        {"", "", 1, "/p/Temp.avi", "/p/Temp.mp3"},
                        {"/v/clip.avi", "", 0, "/v/clip.avi", "/v/clip.wav"},
                        {"/v/clip", "/s.d/voice", 1, "/v/clip", "/s.d/voice.mp3"},
                        {"a.avi", "b.ogg", 0, "a.avi", "b.wav"}}) {
    TCaptureSetting s;
    s.AviFileName = c.Avi;
    s.AudioOutFileName = c.Sound;
    s.AudioOutFormat = c.Format;
    FillDefaultFileNames(s, "/p/");
    EXPECT_EQ(s.AviFileName, c.WantAvi);
    EXPECT_EQ(s.AudioOutFileName, c.WantSound);
  }
}

}  // namespace
}  // namespace qc
