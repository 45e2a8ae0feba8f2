#pragma once
// An INI-style text file held whole in memory: sections in file order, each with its lines kept
// verbatim, typed reads, and writes of the whole file. File errors are never reported; a failed
// write leaves the old file as it was. A file that cannot be read as text loads as empty and is
// never written back on its own (only an explicit Update replaces it); LoadProblem says why.

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace qc {

enum class TDefaultFolder { dfAppData, dfApplication, dfUser, dfWindows };

class TExtIniFile;
using TNotifyEvent = std::function<void(TExtIniFile& sender)>;

// Not thread-safe: one thread at a time (the main thread in this program).
class TExtIniFile {
 public:
  // Reads <folder of the program>/<program name>.ini at once.
  TExtIniFile();
  // As above for a given program file path (tests use this to stand in for the running program).
  explicit TExtIniFile(const std::string& programFile);
  ~TExtIniFile();
  TExtIniFile(const TExtIniFile&) = delete;
  TExtIniFile& operator=(const TExtIniFile&) = delete;

  // Properties.
  bool AutoUpdate() const { return FAutoUpdate; }
  void SetAutoUpdate(bool value) { FAutoUpdate = value; }
  bool CaseSensitive() const { return FCaseSensitive; }
  void SetCaseSensitive(bool value) { FCaseSensitive = value; }
  TDefaultFolder DefaultFolder() const { return FDefaultFolder; }
  void SetDefaultFolder(TDefaultFolder value);
  const std::string& FileName() const { return FFileName; }
  void SetFileName(const std::string& value);
  bool UpdateAtOnce() const { return FUpdateAtOnce; }
  void SetUpdateAtOnce(bool value);
  TNotifyEvent OnLoad;
  TNotifyEvent OnUpdate;

  const std::string& AppName() const { return FAppName; }
  const std::string& FullPath() const { return FFullPath; }

  // The folder of a TDefaultFolder, with a trailing '/', created when missing (empty for dfUser):
  // dfAppData $XDG_CONFIG_HOME/<AppName>, dfApplication the program's data folder, dfWindows the
  // system-wide configuration folder (/etc/xdg).
  std::string GetFolder(TDefaultFolder folder) const;

  void Clear();
  void Load();
  void Update();
  // Why the last Load found a file it could not read as text (empty when it read the file, or
  // there was none). While set, destruction and a change of location write nothing.
  const std::string& LoadProblem() const { return FLoadProblem; }

  int SectionCount() const { return static_cast<int>(Sections.size()); }
  std::string SectionName(int index) const;
  int IndexOfSection(const std::string& section) const;

  std::string ReadString(const std::string& section, const std::string& ident,
                         const std::string& def) const;
  int32_t ReadInteger(const std::string& section, const std::string& ident, int32_t def) const;
  uint32_t ReadCardinal(const std::string& section, const std::string& ident, uint32_t def) const;
  bool ReadBool(const std::string& section, const std::string& ident, bool def) const;

  void WriteString(const std::string& section, const std::string& ident, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& ident, int32_t value);
  void WriteCardinal(const std::string& section, const std::string& ident, uint32_t value);
  void WriteBool(const std::string& section, const std::string& ident, bool value);

  // The text Save writes: each section's header, its lines and one empty line, CR LF endings.
  std::string Text() const;

 private:
  struct Section {
    std::string Header;              // with its square brackets
    std::vector<std::string> Lines;  // every other line, verbatim
  };

  void Save(bool onlyIfNotEmpty);
  void ChangeLocation(TDefaultFolder folder, const std::string& fileName);
  bool ReadValue(const std::string& section, const std::string& ident, std::string& value) const;
  void WriteValue(const std::string& section, const std::string& ident, const std::string& value);
  int IndexOfKey(const Section& s, const std::string& ident) const;
  bool SameName(const std::string& a, const std::string& b) const;
  void AddSection(std::string header);

  std::string FAppName;
  std::string FProgramFile;
  std::string FFullPath;
  std::vector<Section> Sections;
  // Positions of the sections by header folded to lower case, in file order: lookups stay
  // constant-time, so loading a file is linear in its size.
  std::unordered_map<std::string, std::vector<size_t>> SectionIndex;
  std::string FLoadProblem;
  bool FAutoUpdate = true;
  bool FCaseSensitive = false;
  TDefaultFolder FDefaultFolder = TDefaultFolder::dfApplication;
  std::string FFileName;
  bool FUpdateAtOnce = false;
};

// Parses a signed 32-bit integer: optional sign, decimal digits or '$' and hex digits (a hex
// value takes all 32 bits). False for anything else or out of range.
bool TryStrToInt(const std::string& text, int32_t& value);
// The INI file's integer form: as TryStrToInt, and "0x1F" / "0X1F" where no sign comes first.
bool TryIniStrToInt(const std::string& text, int32_t& value);
// Parses a signed 64-bit integer the same way.
bool TryStrToInt64(const std::string& text, int64_t& value);

// Appends the whole content of the file at path to bytes. False when it cannot be read (errno
// says why).
bool ReadWholeFile(const std::string& path, std::string& bytes);

// Writes bytes to path through a temporary file in the same folder renamed over it, so the old
// file stays whole when anything fails. A symbolic link stays: its target (followed to the end)
// is replaced, through a temporary file in the target's folder. False on failure (nothing
// changed then).
bool ReplaceFileAtomically(const std::string& path, const std::string& bytes);

// The file a path names once symbolic links are followed (the last link's target, existing or
// not); path itself when it is no link. Loops end after 40 links.
std::string FollowSymlinks(const std::string& path);

}  // namespace qc
