#pragma once
// Where the running program lives and where it keeps its files.

#include <string>

namespace qc::platform {

// The running program's own file (/proc/self/exe), resolved. Empty when unknown.
std::string ProgramFilePath();

// The folder of ProgramFilePath() with a trailing '/'.
std::string ProgramDirectory();

// $XDG_CONFIG_HOME, else $HOME/.config, without a trailing '/'.
std::string UserConfigDirectory();

// True when path is an existing folder this process may create files in.
bool IsWritableDirectory(const std::string& path);

// Creates path and its missing parents (mode 0700 for new ones). True when it exists afterwards.
bool CreateDirectories(const std::string& path);

// The folder where the program keeps Setting.ini and its default output: the program's folder
// when it is writable, else $XDG_CONFIG_HOME/quillo-capture/ (created when missing). Ends in '/'.
std::string DataFolder();

}  // namespace qc::platform
