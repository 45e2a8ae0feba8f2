/*
 * Keeps an INI file in memory as sections of verbatim lines, with a case-folded header index for
 * lookup, and turns key lines into typed values. Construction derives the path from the program
 * file and loads it. Writes change only memory until Update or Save replaces the whole file
 * through a renamed temporary file. The destructor and a change of location save on their own only
 * while AutoUpdate is on and the last Load found no problem. Integers are parsed through
 * ParseInteger with the syntaxes declared at the top.
 */
#include "core/ext_ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

#include "core/parse_integer.h"
#include "core/text_codec.h"
#include "platform/posix/program_location.h"

namespace qc {
namespace {

// Decimal or '$' hex after an optional sign; a hex number takes all the bits of its type, so
// "$FFFFFFFF" is -1. Nothing may stand before or after the number.
constexpr TIntegerSyntax kDollarHexInt32{.Hex = THexPrefix::hpDollar, .HexWrapBits = 32};
// Unlike the 32-bit syntax, which leaves Min and Max at their defaults, this one widens them to
// the whole int64 range.
constexpr TIntegerSyntax kDollarHexInt64{.Min = std::numeric_limits<int64_t>::min(),
                                         .Max = std::numeric_limits<int64_t>::max(),
                                         .Hex = THexPrefix::hpDollar,
                                         .HexWrapBits = 64};
// Values in the file: as kDollarHexInt32, and "0x1F" too where no sign comes first.
constexpr TIntegerSyntax kProfileInt32{.Hex = THexPrefix::hpDollarOr0x, .HexWrapBits = 32};

// "abc" becomes "[abc]", "[abc]" stays as it is, and an empty name stays empty.
std::string Bracketed(const std::string& name) {
  if (name.empty()) return name;
  std::string s = name;
  if (s.front() != '[') s.insert(s.begin(), '[');
  if (s.back() != ']') s.push_back(']');
  return s;
}

std::string BaseName(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A leading dot is kept, so ".quillo" stays ".quillo", while "quillo.bin" becomes "quillo".
std::string WithoutExtension(const std::string& name) {
  auto dot = name.rfind('.');
  return (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
}

// Only ASCII letters fold; other bytes, UTF-8 sequences among them, stay as they are. The index
// found this way is only a candidate list that SameName then checks.
std::string FoldCase(std::string s) {
  for (char& ch : s)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return s;
}

}  // namespace

// EINTR restarts the read. Any other read error stops the loop with false.
bool ReadWholeFile(const std::string& path, std::string& bytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[65536];
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      bytes.append(buf, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      ok = false;
      break;
    }
  }
  // close may change errno, so the read error is restored for the caller's strerror.
  const int err = errno;
  ::close(fd);
  errno = err;
  return ok;
}

// value is left untouched when parsing fails. The int64 result is cut to 32 bits, so "$FFFFFFFF"
// comes out as -1.
bool TryStrToInt(const std::string& text, int32_t& value) {
  const std::optional<int64_t> v = ParseInteger(text, kDollarHexInt32);
  if (v) value = static_cast<int32_t>(*v);
  return v.has_value();
}

bool TryStrToInt64(const std::string& text, int64_t& value) {
  const std::optional<int64_t> v = ParseInteger(text, kDollarHexInt64);
  if (v) value = *v;
  return v.has_value();
}

bool TryIniStrToInt(const std::string& text, int32_t& value) {
  const std::optional<int64_t> v = ParseInteger(text, kProfileInt32);
  if (v) value = static_cast<int32_t>(*v);
  return v.has_value();
}

// A link whose target does not exist ends the walk at that target, because lstat fails. A relative
// target is joined to the link's folder, so "/home/u/.config/q.ini" pointing at "../dots/q.ini"
// continues at "/home/u/.config/../dots/q.ini".
std::string FollowSymlinks(const std::string& path) {
  std::string current = path;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::string target(static_cast<size_t>(PATH_MAX), '\0');
    const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
    // readlink writes no terminating NUL, and a result that fills the whole buffer may be cut off,
    // so in either case the current path is kept.
    if (n <= 0 || static_cast<size_t>(n) >= target.size()) return current;
    target.resize(static_cast<size_t>(n));
    if (target.front() != '/') {
      const auto slash = current.rfind('/');
      if (slash != std::string::npos) target = current.substr(0, slash + 1) + target;
    }
    current = std::move(target);
  }
  return current;
}

bool ReplaceFileAtomically(const std::string& linkOrPath, const std::string& bytes) {
  // A dotfile manager's link keeps pointing at the file: the rename happens beside the target.
  const std::string path = FollowSymlinks(linkOrPath);
  // A path ending in '/' would name a folder, and the temporary file would then be created inside
  // it.
  if (path.empty() || path.back() == '/') return false;
  std::string tmpl = path + ".XXXXXX";
  // The temporary file sits in the same folder as the target, so the rename stays on one file
  // system and replaces the file in a single step.
  int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return false;
  struct stat old {};
  // A replaced file keeps its permissions; a new one stays private to the user (mkostemp's 0600).
  if (::stat(path.c_str(), &old) == 0) (void)::fchmod(fd, old.st_mode & 07777);
  bool ok = true;
  size_t done = 0;
  // write may accept only part of the buffer, so the loop goes on from the byte count it reports.
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // fsync runs before rename, so the new name never points at data that has not reached the disk.
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(tmpl.c_str(), path.c_str()) != 0) ok = false;
  // Only the temporary file is removed; the target is untouched on every failing path.
  if (!ok) ::unlink(tmpl.c_str());
  return ok;
}

TExtIniFile::TExtIniFile() : TExtIniFile(platform::ProgramFilePath()) {}

// For "/opt/q/quillo-cli", AppName is "quillo-cli" and the file is "quillo-cli.ini" in the
// dfApplication folder.
TExtIniFile::TExtIniFile(const std::string& programFile) : FProgramFile(programFile) {
  FAppName = WithoutExtension(BaseName(programFile));
  FFullPath = GetFolder(TDefaultFolder::dfApplication) + FAppName + ".ini";
  Load();
}

TExtIniFile::~TExtIniFile() {
  // With UpdateAtOnce, every write has already saved. A load problem means the file on disk was
  // never parsed, so writing over it is skipped.
  if (FAutoUpdate && !FUpdateAtOnce && FLoadProblem.empty()) {
    try {
      Update();
    } catch (...) {
      // A handler's failure must not escape a destructor.
    }
  }
}

std::string TExtIniFile::GetFolder(TDefaultFolder folder) const {
  std::string dir;
  switch (folder) {
    case TDefaultFolder::dfAppData:
      dir = platform::UserConfigDirectory() + "/" + FAppName;
      break;
    case TDefaultFolder::dfApplication: {
      // The folder the program keeps its files in: beside the program file when that folder is
      // writable, else the user's configuration folder for the program.
      auto slash = FProgramFile.rfind('/');
      std::string own =
          slash == std::string::npos ? std::string() : FProgramFile.substr(0, slash + 1);
      // A program path without '/' leaves own empty, so the data folder is used.
      dir = (!own.empty() && platform::IsWritableDirectory(own)) ? own : platform::DataFolder();
      break;
    }
    case TDefaultFolder::dfUser:
      return {};
    case TDefaultFolder::dfWindows:
    default:
      dir = "/etc/xdg";
      break;
  }
  // An empty folder from the platform is returned as it is, with no trailing slash added and
  // nothing created.
  if (dir.empty()) return dir;
  if (dir.back() != '/') dir.push_back('/');
  // The trailing '/' is stripped again for directory creation.
  platform::CreateDirectories(dir.substr(0, dir.size() - 1));
  return dir;
}

void TExtIniFile::ChangeLocation(TDefaultFolder folder, const std::string& fileName) {
  // The old content goes to the old path before FFullPath changes; an empty document is not
  // written there. Load then replaces everything in memory.
  if (FAutoUpdate && FLoadProblem.empty()) Save(true);
  FFullPath = GetFolder(folder) + fileName;
  Load();
}

void TExtIniFile::SetDefaultFolder(TDefaultFolder value) {
  // The location moves before the field is set, so ChangeLocation works with the current file
  // name.
  ChangeLocation(value, FFileName);
  FDefaultFolder = value;
}

void TExtIniFile::SetFileName(const std::string& value) {
  ChangeLocation(FDefaultFolder, value);
  FFileName = value;
}

void TExtIniFile::SetUpdateAtOnce(bool value) {
  FUpdateAtOnce = value;
  // Turning the option on writes the current content at once, as later writes will.
  if (value) Update();
}

void TExtIniFile::Clear() {
  // Both containers are cleared together: the index holds positions into Sections.
  Sections.clear();
  SectionIndex.clear();
}

void TExtIniFile::AddSection(std::string header) {
  // The position is recorded before push_back, so it is the new section's index. Duplicate headers
  // are all kept, each listed under the folded key in file order.
  SectionIndex[FoldCase(header)].push_back(Sections.size());
  Sections.push_back(Section{std::move(header), {}});
}

void TExtIniFile::Load() {
  Clear();
  FLoadProblem.clear();
  struct stat st {};
  // A missing file is no problem: the document is just empty, and a later save creates the file.
  if (FFullPath.empty() || ::stat(FFullPath.c_str(), &st) != 0) return;
  if (!S_ISREG(st.st_mode)) {
    FLoadProblem = "not a regular file";
    return;
  }
  try {
    std::string bytes;
    if (!ReadWholeFile(FFullPath, bytes)) {
      FLoadProblem = std::strerror(errno);
      return;
    }
    // Such a file is not ours to rewrite: reading on to a NUL byte and saving would cut it.
    std::string text;
    if (!TryDecodeFileText(bytes, text, FLoadProblem)) return;
    Section* current = nullptr;
    size_t pos = 0;
    while (pos < text.size()) {
      // CR, LF and CR LF each end a line, so "a\r\n\r\nb" yields "a", "" and "b".
      size_t end = text.find_first_of("\r\n", pos);
      std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
      if (end == std::string::npos) {
        pos = text.size();
      } else {
        pos = end + 1;
        if (text[end] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
      }
      // Lines with a Utf8Length under 2 are dropped, blank ones among them, so the empty line Text
      // writes after each section is not read back.
      if (Utf8Length(line) < 2) continue;
      if (line.front() == '[' && line.back() == ']') {
        AddSection(std::move(line));
        // current is set again after each AddSection, so a reallocation of Sections never leaves
        // it pointing at a moved element. Lines before the first header have no section and are
        // dropped.
        current = &Sections.back();
      } else if (current) {
        current->Lines.push_back(std::move(line));
      }
    }
    // OnLoad runs only after the whole text has been parsed.
    if (OnLoad) OnLoad(*this);
  } catch (...) {
    // Reading problems leave what was read so far.
  }
}

std::string TExtIniFile::Text() const {
  std::string out;
  for (const auto& s : Sections) {
    out += s.Header;
    out += "\r\n";
    for (const auto& line : s.Lines) {
      out += line;
      out += "\r\n";
    }
    out += "\r\n";
  }
  return out;
}

void TExtIniFile::Save(bool onlyIfNotEmpty) {
  // An empty document is written only when onlyIfNotEmpty is false. The result of the replace is
  // ignored.
  if (onlyIfNotEmpty && Sections.empty()) return;
  try {
    (void)ReplaceFileAtomically(FFullPath, Text());
  } catch (...) {
    // Write failures are not reported; the old file stays.
  }
}

void TExtIniFile::Update() {
  Save(false);
  // OnUpdate runs whether the write succeeded or not.
  if (OnUpdate) OnUpdate(*this);
}

std::string TExtIniFile::SectionName(int index) const {
  if (index < 0 || index >= SectionCount()) return {};
  const std::string& h = Sections[static_cast<size_t>(index)].Header;
  // "[Video]" gives "Video".
  return h.size() >= 2 ? h.substr(1, h.size() - 2) : std::string();
}

bool TExtIniFile::SameName(const std::string& a, const std::string& b) const {
  return FCaseSensitive ? a == b : EqualsIgnoreCase(a, b);
}

int TExtIniFile::IndexOfSection(const std::string& section) const {
  const std::string wanted = Bracketed(section);
  const auto found = SectionIndex.find(FoldCase(wanted));
  if (found == SectionIndex.end()) return -1;
  // With CaseSensitive on, "[video]" and "[Video]" share a folded key, but only the one that
  // matches exactly is returned. Otherwise the first in file order wins.
  for (size_t i : found->second)
    if (SameName(Sections[i].Header, wanted)) return static_cast<int>(i);
  return -1;
}

int TExtIniFile::IndexOfKey(const Section& s, const std::string& ident) const {
  for (size_t i = 0; i < s.Lines.size(); ++i) {
    const std::string& line = s.Lines[i];
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    // The text before the first '=' is compared as it is, with no trimming, so "Key =1" does not
    // match "Key". Lines without '=' are skipped.
    if (SameName(line.substr(0, eq), ident)) return static_cast<int>(i);
  }
  return -1;
}

bool TExtIniFile::ReadValue(const std::string& section, const std::string& ident,
                            std::string& value) const {
  int si = IndexOfSection(section);
  if (si < 0) return false;
  const Section& s = Sections[static_cast<size_t>(si)];
  int ki = IndexOfKey(s, ident);
  if (ki < 0) return false;
  const std::string& line = s.Lines[static_cast<size_t>(ki)];
  // Everything after the first '=' is the value, untrimmed, including any further '='.
  value = line.substr(line.find('=') + 1);
  return true;
}

std::string TExtIniFile::ReadString(const std::string& section, const std::string& ident,
                                    const std::string& def) const {
  std::string v;
  return ReadValue(section, ident, v) ? v : def;
}

int32_t TExtIniFile::ReadInteger(const std::string& section, const std::string& ident,
                                 int32_t def) const {
  std::string v;
  if (!ReadValue(section, ident, v)) return def;
  int32_t out = 0;
  // A value that is present but does not parse, such as "12px", also yields def. "0x1F" gives 31.
  return TryIniStrToInt(v, out) ? out : def;
}

uint32_t TExtIniFile::ReadCardinal(const std::string& section, const std::string& ident,
                                   uint32_t def) const {
  std::string v;
  if (!ReadValue(section, ident, v)) return def;
  int64_t out = static_cast<int64_t>(def);
  if (!TryStrToInt64(v, out)) out = static_cast<int64_t>(def);
  // The value is parsed as 64 bits and keeps its low 32 bits: "-1" gives 4294967295 and
  // "4294967296" gives 0.
  return static_cast<uint32_t>(static_cast<uint64_t>(out) & 0xFFFFFFFFu);
}

bool TExtIniFile::ReadBool(const std::string& section, const std::string& ident, bool def) const {
  std::string v;
  if (!ReadValue(section, ident, v)) return def;
  // Only "1" or "true" in any letter case count as true. A present "yes" or "2" is false, not def.
  return v == "1" || EqualsIgnoreCase(v, "true");
}

void TExtIniFile::WriteValue(const std::string& section, const std::string& ident,
                             const std::string& value) {
  int si = IndexOfSection(section);
  if (si < 0) {
    // A missing section is added at the end of the file.
    AddSection(Bracketed(section));
    si = static_cast<int>(Sections.size()) - 1;
  }
  Section& s = Sections[static_cast<size_t>(si)];
  int ki = IndexOfKey(s, ident);
  if (!value.empty()) {
    if (ki >= 0)
      s.Lines[static_cast<size_t>(ki)] = ident + "=" + value;
    else
      s.Lines.push_back(ident + "=" + value);
  } else {
    // An empty value drops the old line and appends "ident=" at the end, so the key moves to the
    // end of its section. A non-empty value keeps the key where it was.
    if (ki >= 0) s.Lines.erase(s.Lines.begin() + ki);
    s.Lines.push_back(ident + "=");
  }
}

void TExtIniFile::WriteString(const std::string& section, const std::string& ident,
                              const std::string& value) {
  WriteValue(section, ident, value);
  // With UpdateAtOnce, each single write rewrites the whole file.
  if (FUpdateAtOnce) Update();
}

void TExtIniFile::WriteInteger(const std::string& section, const std::string& ident,
                               int32_t value) {
  // Written in decimal, which ReadInteger parses back.
  WriteString(section, ident, std::to_string(value));
}

void TExtIniFile::WriteCardinal(const std::string& section, const std::string& ident,
                                uint32_t value) {
  WriteString(section, ident, std::to_string(value));
}

void TExtIniFile::WriteBool(const std::string& section, const std::string& ident, bool value) {
  // "1" and "0" are the forms ReadBool reads back as true and false.
  WriteString(section, ident, value ? "1" : "0");
}

}  // namespace qc
