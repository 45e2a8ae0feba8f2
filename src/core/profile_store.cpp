/*
 * Reads and writes the list of capture profiles in Setting.ini, one INI section per profile. The
 * kKeys table drives every key: ReadProfile, WriteProfile and SetProfileKey each walk it and reach
 * the TCaptureSetting field through the member pointer it holds. ReadProfiles loads a file by
 * section position and can rewrite it in normal form. SaveSettingList and SettingListText both
 * build their text through FillIni, numbering sections from 0. InitProgramFolder sets the file
 * name used by the overloads that take none, so it must run before them.
 */
#include "core/profile_store.h"

#include <sys/stat.h>
#include <unistd.h>
#include <variant>
#include <vector>

#include "core/ext_ini_file.h"
#include "core/text_codec.h"
#include "platform/posix/program_location.h"

namespace qc {

std::string ProgramFolder;
std::string SettingFileName;

namespace {

// Integer keys travel as signed 32-bit numbers through ReadInteger and WriteInteger, Cardinal keys
// as unsigned 32-bit numbers through ReadCardinal and WriteCardinal; String and Bool use the
// file's own text and boolean forms.
enum class Io { String, Integer, Cardinal, Bool };
using FieldPtr = std::variant<std::string TCaptureSetting::*, uint8_t TCaptureSetting::*,
                              int32_t TCaptureSetting::*, bool TCaptureSetting::*>;
// Op decides which alternative Field must hold. String needs a std::string member and Bool a bool
// member, or std::get throws std::bad_variant_access; Integer and Cardinal go through FieldBits
// and SetFieldBits, which handle uint8_t, int32_t and bool members.
struct KeyDef {
  const char* Key;
  Io Op;
  FieldPtr Field;
};

// The keys of a profile section, in the order they are written. The defaults for missing keys
// are the member initialisers of TCaptureSetting (and "Default<n>" for the name).
const KeyDef kKeys[] = {
    {"ProfileName", Io::String, &TCaptureSetting::ProfileName},
    {"CaptureAreaType", Io::Integer, &TCaptureSetting::CaptureAreaType},
    {"TargetWindow", Io::Integer, &TCaptureSetting::TargetWindow},
    {"SourceX", Io::Integer, &TCaptureSetting::SourceX},
    {"SourceY", Io::Integer, &TCaptureSetting::SourceY},
    {"SourceWidth", Io::Integer, &TCaptureSetting::SourceWidth},
    {"SourceHeight", Io::Integer, &TCaptureSetting::SourceHeight},
    {"SourceTransferAreaType", Io::Integer, &TCaptureSetting::SourceTransferAreaType},
    {"DestX", Io::Integer, &TCaptureSetting::DestX},
    {"DestY", Io::Integer, &TCaptureSetting::DestY},
    {"DestWidth", Io::Integer, &TCaptureSetting::DestWidth},
    {"DestHeight", Io::Integer, &TCaptureSetting::DestHeight},
    {"DestTransferAreaType", Io::Integer, &TCaptureSetting::DestTransferAreaType},
    {"AviWidth", Io::Integer, &TCaptureSetting::AviWidth},
    {"AviHeight", Io::Integer, &TCaptureSetting::AviHeight},
    {"FPS", Io::Integer, &TCaptureSetting::FPS},
    {"PixelFormat", Io::Integer, &TCaptureSetting::PixelFormat},
    {"MirrorVert", Io::Bool, &TCaptureSetting::MirrorVert},
    {"MirrorHorz", Io::Bool, &TCaptureSetting::MirrorHorz},
    {"AudioInDeviceName", Io::String, &TCaptureSetting::AudioInDeviceName},
    {"AudioEnabled", Io::Bool, &TCaptureSetting::AudioEnabled},
    {"AudioInDeviceNumber", Io::Integer, &TCaptureSetting::AudioInDeviceNumber},
    {"AudioInFreq", Io::Integer, &TCaptureSetting::AudioInFreq},
    {"AudioInQubit", Io::Integer, &TCaptureSetting::AudioInQubit},
    {"AudioInChannels", Io::Integer, &TCaptureSetting::AudioInChannels},
    {"AudioOutFormat", Io::Integer, &TCaptureSetting::AudioOutFormat},
    {"AudioOutMP3Quality", Io::Integer, &TCaptureSetting::AudioOutMP3Quality},
    {"AudioOutMP3Bitrate", Io::Integer, &TCaptureSetting::AudioOutMP3Bitrate},
    {"CapturePriority", Io::Cardinal, &TCaptureSetting::CapturePriority},
    {"EncodePriority", Io::Cardinal, &TCaptureSetting::EncodePriority},
    {"HotKey", Io::Cardinal, &TCaptureSetting::HotKey},
    {"HotKeyMod", Io::Cardinal, &TCaptureSetting::HotKeyMod},
    {"StowholdEnabled", Io::Bool, &TCaptureSetting::StowholdEnabled},
    {"StowholdSize", Io::Integer, &TCaptureSetting::StowholdSize},
    {"DesktopTrimingEnabled", Io::Bool, &TCaptureSetting::DesktopTrimingEnabled},
    // Keys added later come last, so files written before keep their order.
    {"DrawCursor", Io::Bool, &TCaptureSetting::DrawCursor},
    {"CaptureBackend", Io::Integer, &TCaptureSetting::CaptureBackend},
    {"AudioInAvi", Io::Bool, &TCaptureSetting::AudioInAvi},
};
// Sizes the static name array that ProfileKeys returns.
constexpr size_t kKeyCount = sizeof kKeys / sizeof kKeys[0];

// The number a field holds, widened to 32 bits as the file's write operations take it.
uint32_t FieldBits(const TCaptureSetting& s, const FieldPtr& f) {
  // A uint8_t field gives 0..255 unsigned, so a byte of 200 stays 200 rather than -56; an int32_t
  // of -1 becomes 0xFFFFFFFF.
  if (auto p = std::get_if<uint8_t TCaptureSetting::*>(&f)) return s.**p;
  if (auto p = std::get_if<int32_t TCaptureSetting::*>(&f)) return static_cast<uint32_t>(s.**p);
  if (auto p = std::get_if<bool TCaptureSetting::*>(&f)) return s.**p ? 1 : 0;
  // Reached only for a std::string member, which no Integer or Cardinal entry holds.
  return 0;
}

// Stores a number read from the file: 8-bit fields take its low 8 bits.
void SetFieldBits(TCaptureSetting& s, const FieldPtr& f, uint32_t bits) {
  // Example: 300 read for a uint8_t field keeps 300 & 0xFF = 44, and any nonzero number sets a
  // bool field.
  if (auto p = std::get_if<uint8_t TCaptureSetting::*>(&f))
    s.** p = static_cast<uint8_t>(bits & 0xFF);
  else if (auto q = std::get_if<int32_t TCaptureSetting::*>(&f))
    s.** q = static_cast<int32_t>(bits);
  else if (auto b = std::get_if<bool TCaptureSetting::*>(&f))
    s.** b = bits != 0;
}

void ReadProfile(const TExtIniFile& ini, const std::string& section, size_t position,
                 TCaptureSetting& out) {
  // The defaults depend on the section's position; each key missing from the section takes its
  // value from def.
  const TCaptureSetting def = MissingKeyDefaults(position);
  for (const auto& k : kKeys) {
    switch (k.Op) {
      case Io::String: {
        auto p = std::get<std::string TCaptureSetting::*>(k.Field);
        out.*p = ini.ReadString(section, k.Key, def.*p);
        break;
      }
      case Io::Integer:
        // The default goes in as int32_t and the result comes back as uint32_t, so an int32_t
        // field round-trips bit for bit: -1 becomes 0xFFFFFFFF, then -1 again.
        SetFieldBits(out, k.Field,
                     static_cast<uint32_t>(ini.ReadInteger(
                         section, k.Key, static_cast<int32_t>(FieldBits(def, k.Field)))));
        break;
      case Io::Cardinal:
        SetFieldBits(out, k.Field, ini.ReadCardinal(section, k.Key, FieldBits(def, k.Field)));
        break;
      case Io::Bool: {
        auto p = std::get<bool TCaptureSetting::*>(k.Field);
        out.*p = ini.ReadBool(section, k.Key, def.*p);
        break;
      }
    }
  }
}

void WriteProfile(TExtIniFile& ini, const std::string& section, const TCaptureSetting& s) {
  for (const auto& k : kKeys) {
    switch (k.Op) {
      case Io::String:
        ini.WriteString(section, k.Key, s.*std::get<std::string TCaptureSetting::*>(k.Field));
        break;
      case Io::Integer: {
        // 8-bit fields are written as the unsigned byte they hold, 32-bit ones as signed.
        uint32_t bits = FieldBits(s, k.Field);
        ini.WriteInteger(section, k.Key, static_cast<int32_t>(bits));
        break;
      }
      case Io::Cardinal:
        ini.WriteCardinal(section, k.Key, FieldBits(s, k.Field));
        break;
      case Io::Bool:
        ini.WriteBool(section, k.Key, s.*std::get<bool TCaptureSetting::*>(k.Field));
        break;
    }
  }
}

bool FileExists(const std::string& path) {
  return !path.empty() && ::access(path.c_str(), F_OK) == 0;
}

void FillIni(TExtIniFile& ini, const TCaptureSettingList& list) {
  // Sections are named by index ("0", "1", ...), and ReadProfiles finds them by position anyway.
  for (size_t i = 0; i < list.size(); ++i) WriteProfile(ini, std::to_string(i), list[i]);
}

// An INI component on fileName that writes nothing by itself: neither the program's own .ini
// file it reads at construction nor the profile file.
struct TProfileIni {
  // With automatic updates off, the component writes only when Update is called, which only
  // SaveSettingList does.
  explicit TProfileIni(const std::string& fileName) {
    Ini.SetAutoUpdate(false);
    Ini.SetDefaultFolder(TDefaultFolder::dfUser);
    Ini.SetFileName(fileName);
  }
  TExtIniFile Ini;
};

std::string ReadProfiles(TCaptureSettingList& list, const std::string& fileName, bool normalise) {
  if (!FileExists(fileName)) return {};
  TProfileIni file(fileName);
  TExtIniFile& ini = file.Ini;
  // A file that exists but does not load leaves no partial list: the list is emptied and fileName
  // + ": " + the reason is returned.
  if (!ini.LoadProblem().empty()) {
    list.clear();
    return fileName + ": " + ini.LoadProblem();
  }
  // There is one profile per section, taken by index through SectionName(i), so a file whose
  // sections are named "a" and "b" yields two profiles in that order.
  list.assign(static_cast<size_t>(ini.SectionCount()), TCaptureSetting{});
  for (size_t i = 0; i < list.size(); ++i) {
    // Fields the file does not hold (window, output paths) start empty.
    list[i] = TCaptureSetting{};
    ReadProfile(ini, ini.SectionName(static_cast<int>(i)), i, list[i]);
  }
  // A file without sections is no profile file of ours: it is left as it is.
  if (normalise && ini.SectionCount() > 0) {
    // The file is rewritten only when its bytes cannot be read or differ from Text, so a file
    // already in normal form is never touched. A failed rewrite is ignored because the profiles
    // are already loaded.
    const std::string text = ini.Text();
    std::string bytes;
    if (!ReadWholeFile(fileName, bytes) || bytes != text)
      (void)ReplaceFileAtomically(fileName, text);
  }
  return {};
}

}  // namespace

void InitProgramFolder(const std::string& folder) {
  // Example: "/opt/qc" becomes "/opt/qc/" and SettingFileName "/opt/qc/Setting.ini"; an empty
  // DataFolder result leaves SettingFileName as the relative "Setting.ini".
  ProgramFolder = folder.empty() ? platform::DataFolder() : folder;
  if (!ProgramFolder.empty() && ProgramFolder.back() != '/') ProgramFolder.push_back('/');
  SettingFileName = ProgramFolder + "Setting.ini";
}

std::string LoadSettingList(TCaptureSettingList& list) {
  // Reads SettingFileName, so InitProgramFolder must have run first. An empty name fails
  // FileExists, which returns an empty result and leaves the list untouched.
  return LoadSettingList(list, SettingFileName);
}

std::string LoadSettingList(TCaptureSettingList& list, const std::string& fileName) {
  return ReadProfiles(list, fileName, true);
}

std::string ReadSettingList(TCaptureSettingList& list, const std::string& fileName) {
  // Differs from LoadSettingList only in passing normalise as false.
  return ReadProfiles(list, fileName, false);
}

void SaveSettingList(const TCaptureSettingList& list) { SaveSettingList(list, SettingFileName); }

void SaveSettingList(const TCaptureSettingList& list, const std::string& fileName) {
  // An empty list returns before any INI component exists, so no section-less file is written.
  if (list.empty()) {
    struct stat st {};
    // lstat, not stat, so the link itself is seen rather than its target.
    if (::lstat(fileName.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      // Removing the link would cut it; its target holds no profiles instead.
      (void)ReplaceFileAtomically(fileName, std::string());
    } else if (FileExists(fileName)) {
      ::unlink(fileName.c_str());
    }
    return;
  }
  // The old file is not deleted first: the new content replaces it in one rename, so a crash
  // or a full disk never leaves the user without profiles.
  TProfileIni file(fileName);
  // Clears whatever the component may hold before FillIni, so the text written has exactly one
  // section per profile in list.
  file.Ini.Clear();
  FillIni(file.Ini, list);
  file.Ini.Update();
}

std::string SettingListText(const TCaptureSettingList& list) {
  // Uses the same settings and the same Clear then FillIni order as SaveSettingList, but with no
  // file name, so nothing on disk is read or written.
  TExtIniFile ini;
  ini.SetAutoUpdate(false);
  ini.SetDefaultFolder(TDefaultFolder::dfUser);
  ini.Clear();
  FillIni(ini, list);
  return ini.Text();
}

const char* const* ProfileKeys(size_t& count) {
  // Filled on every call from kKeys; the array is static, so the pointer returned stays valid for
  // the program's life.
  static const char* names[kKeyCount];
  for (size_t i = 0; i < kKeyCount; ++i) names[i] = kKeys[i].Key;
  count = kKeyCount;
  return names;
}

bool SetProfileKey(TCaptureSetting& setting, const std::string& key, const std::string& value) {
  for (const auto& k : kKeys) {
    // Keys match without regard to case, e.g. "fps" sets FPS; the first matching entry wins.
    if (!EqualsIgnoreCase(key, k.Key)) continue;
    switch (k.Op) {
      case Io::String:
        setting.*std::get<std::string TCaptureSetting::*>(k.Field) = value;
        return true;
      case Io::Integer: {
        int32_t n = 0;
        // A value that does not convert leaves the field unchanged and returns false.
        if (!TryIniStrToInt(value, n)) return false;
        SetFieldBits(setting, k.Field, static_cast<uint32_t>(n));
        return true;
      }
      case Io::Cardinal: {
        int64_t n = 0;
        if (!TryStrToInt64(value, n)) return false;
        // Cardinal text is read as 64 bits and keeps its low 32, e.g. "4294967297" stores 1 and
        // "-1" stores 0xFFFFFFFF; an 8-bit field then keeps only the low byte.
        SetFieldBits(setting, k.Field, static_cast<uint32_t>(static_cast<uint64_t>(n)));
        return true;
      }
      case Io::Bool:
        // Only "1", "0" and true/false in any case are accepted; "yes" returns false and leaves
        // the field unchanged.
        if (value == "1" || EqualsIgnoreCase(value, "true"))
          setting.*std::get<bool TCaptureSetting::*>(k.Field) = true;
        else if (value == "0" || EqualsIgnoreCase(value, "false"))
          setting.*std::get<bool TCaptureSetting::*>(k.Field) = false;
        else
          return false;
        return true;
    }
  }
  return false;
}

bool ProfileValueInRange(const std::string& key, const std::string& value, std::string& allowed,
                         int32_t sizeLimit) {
  // A range with an empty Of is checked as Low..High inclusive. When Of has entries, Low and High
  // are unused and the value must equal one of them.
  struct Range {
    const char* Key;
    int64_t Low, High;        // a span of values, or
    std::vector<int64_t> Of;  // the entries of a list
  };
  const int64_t size = sizeLimit;
  // Priorities are checked as stored numbers, from the stored value of tpIdle to that of
  // tpTimeCritical.
  constexpr int64_t kLowestPriority = StoredValue(TThreadPriority::tpIdle);
  constexpr int64_t kHighestPriority = StoredValue(TThreadPriority::tpTimeCritical);
  // The number boxes and drop-down lists of the main window.
  const Range ranges[] = {
      {"SourceX", 0, size, {}},
      {"SourceY", 0, size, {}},
      {"SourceWidth", 1, size, {}},
      {"SourceHeight", 1, size, {}},
      {"DestX", 0, size, {}},
      {"DestY", 0, size, {}},
      {"DestWidth", 1, size, {}},
      {"DestHeight", 1, size, {}},
      {"AviWidth", 1, size, {}},
      {"AviHeight", 1, size, {}},
      {"FPS", 1, 30, {}},
      {"StowholdSize", 1, 100, {}},
      {"TargetWindow", twDesktop, twChosenWindow, {}},
      {"CaptureAreaType", caWholeWindow, caClientArea, {}},
      {"SourceTransferAreaType", stWholeArea, stCustomRect, {}},
      {"DestTransferAreaType", dtWholePicture, dtAutoFit, {}},
      {"AudioOutFormat", afWave, afMP3, {}},
      {"AudioOutMP3Quality", 0, 9, {}},
      {"CapturePriority", kLowestPriority, kHighestPriority, {}},
      {"EncodePriority", kLowestPriority, kHighestPriority, {}},
      {"HotKeyMod", 0, kHotKeyModCount - 1, {}},
      {"HotKey", 0, kHotKeyCount - 1, {}},
      {"PixelFormat", 0, 0, {pf8bit, pf16bit, pf24bit}},
      {"AudioInFreq", 0, 0, {48000, 44100, 22050}},
      {"AudioInQubit", 0, 0, {8, 16, 24}},
      {"AudioInChannels", 0, 0, {1, 2}},
      {"AudioOutMP3Bitrate", 0, 0, {64, 96, 128, 160, 192}},
  };
  for (const Range& r : ranges) {
    if (!EqualsIgnoreCase(key, r.Key)) continue;
    int64_t v = 0;
    int32_t v32 = 0;
    // As SetProfileKey reads it: "0x" is taken for hex where the file's integer form allows it.
    const bool number = TryIniStrToInt(value, v32) ? (v = v32, true) : TryStrToInt64(value, v);
    if (r.Of.size() == 0) {
      // Example: FPS "45" is above 30, so allowed becomes "1 to 30" and the result is false;
      // SourceWidth "0" fails with "1 to 2000" at the default sizeLimit.
      if (number && v >= r.Low && v <= r.High) return true;
      allowed = std::to_string(r.Low) + " to " + std::to_string(r.High);
      return false;
    }
    for (int64_t entry : r.Of)
      if (number && v == entry) return true;
    allowed.clear();
    // Joins the entries with ", " in table order, e.g. AudioInChannels gives "1, 2".
    for (int64_t entry : r.Of) allowed += (allowed.empty() ? "" : ", ") + std::to_string(entry);
    return false;
  }
  // Unknown keys and keys with no row here pass, since this checks only ranges; SetProfileKey
  // decides whether a key exists.
  return true;
}

}  // namespace qc
