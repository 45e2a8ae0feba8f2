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

// Replaces list by the profiles of the file (by position, whatever the section names), and
// writes the file back in normal form when it was a readable profile file (text with at least
// one section) whose bytes differ from that form. Leaves list untouched when there is no file.
// A file that cannot be read as text is left as it is, the list emptied; the result then says
// why ("path: reason"), and is empty otherwise.
std::string LoadSettingList(TCaptureSettingList& list);
std::string LoadSettingList(TCaptureSettingList& list, const std::string& fileName);

// As LoadSettingList, but never writes anything: for those who only read the profiles.
std::string ReadSettingList(TCaptureSettingList& list, const std::string& fileName);

// Replaces the file by the profiles of list; an empty list leaves no file (a symbolic link
// stays, its target emptied). The old file is replaced in one step, so it stays whole when the
// new one cannot be written; a link's target is replaced in its own folder.
void SaveSettingList(const TCaptureSettingList& list);
void SaveSettingList(const TCaptureSettingList& list, const std::string& fileName);

// The text SaveSettingList writes for list.
std::string SettingListText(const TCaptureSettingList& list);

// The keys of one profile section in file order. Setting a key from its text the way a file
// would: false when the key is unknown or the value does not convert.
const char* const* ProfileKeys(size_t& count);
bool SetProfileKey(TCaptureSetting& setting, const std::string& key, const std::string& value);

// The values the main window lets a key take: false, with allowed set to a text such as
// "1 to 30" or "8, 16, 24", when value (as --set or a file gives it) is not among them. Keys
// without such a limit (names, check boxes, the device number) take anything. sizeLimit is the
// upper bound of the position and size boxes.
bool ProfileValueInRange(const std::string& key, const std::string& value, std::string& allowed,
                         int32_t sizeLimit = 2000);

}  // namespace qc
