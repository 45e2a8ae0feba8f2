#pragma once
// The named profiles in Setting.ini: where the file lives, loading and saving the whole list.

#include <string>

#include "core/capture_setting.h"

namespace qc {

// The folder the program keeps its files in (with a trailing '/') and the profile file in it.
// Set by InitProgramFolder; read everywhere afterwards (main thread writes once at start).
extern std::string ProgramFolder;
extern std::string SettingFileName;

// ProgramFolder = the running program's folder when writable, else
// $XDG_CONFIG_HOME/quillo-capture/ (created when missing); SettingFileName = ProgramFolder +
// "Setting.ini". An explicit folder (ending in '/') replaces the lookup.
void InitProgramFolder(const std::string& folder = {});

// Replaces list by the profiles of the file (by position, whatever the section names) and
// writes the file back in normal form. Leaves list untouched when there is no file.
void LoadSettingList(TCaptureSettingList& list);
void LoadSettingList(TCaptureSettingList& list, const std::string& fileName);

// Replaces the file by the profiles of list; an empty list leaves no file. The old file is
// replaced in one step, so it stays whole when the new one cannot be written.
void SaveSettingList(const TCaptureSettingList& list);
void SaveSettingList(const TCaptureSettingList& list, const std::string& fileName);

// The text SaveSettingList writes for list.
std::string SettingListText(const TCaptureSettingList& list);

// The keys of one profile section in file order. Setting a key from its text the way a file
// would: false when the key is unknown or the value does not convert.
const char* const* ProfileKeys(size_t& count);
bool SetProfileKey(TCaptureSetting& setting, const std::string& key, const std::string& value);

}  // namespace qc
