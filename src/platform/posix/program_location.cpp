/*
 * Finds the running program's file and folder and the user's config folder, and picks where the
 * program keeps its files. DataFolder chains the rest: it uses the program's folder when
 * IsWritableDirectory accepts it, else builds a path under UserConfigDirectory and creates it with
 * CreateDirectories.
 */
#include "platform/posix/program_location.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace qc::platform {

std::string ProgramFilePath() {
  char buf[PATH_MAX + 1];
  ssize_t n = ::readlink("/proc/self/exe", buf, PATH_MAX);
  // A failed readlink (-1) or an empty result gives an empty path, which ProgramDirectory then
  // returns as empty too.
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n));
}

std::string ProgramDirectory() {
  std::string exe = ProgramFilePath();
  auto slash = exe.rfind('/');
  if (slash == std::string::npos) return {};
  // The slash is kept: "/opt/qc/bin/qc" gives "/opt/qc/bin/".
  return exe.substr(0, slash + 1);
}

std::string UserConfigDirectory() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored and HOME is used instead.
  if (xdg && *xdg == '/') {
    std::string s = xdg;
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
  }
  const char* home = std::getenv("HOME");
  std::string h = (home && *home) ? home : "/tmp";
  while (h.size() > 1 && h.back() == '/') h.pop_back();
  return h + "/.config";
}

bool IsWritableDirectory(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  // Creating files in a folder needs both write and search permission on it.
  return ::access(path.c_str(), W_OK | X_OK) == 0;
}

bool CreateDirectories(const std::string& path) {
  if (path.empty()) return false;
  std::string partial;
  size_t pos = 0;
  while (pos != std::string::npos) {
    // Searching from pos + 1 skips a leading '/', so "/a/b" makes "/a", then "/a/b".
    pos = path.find('/', pos + 1);
    partial = path.substr(0, pos);
    if (partial.empty()) continue;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  // EEXIST also comes from a plain file of that name, so the final path is checked to be a folder.
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string DataFolder() {
  std::string dir = ProgramDirectory();
  if (!dir.empty() && IsWritableDirectory(dir)) return dir;
  std::string cfg = UserConfigDirectory() + "/quillo-capture/";
  CreateDirectories(cfg);
  return cfg;
}

}  // namespace qc::platform
