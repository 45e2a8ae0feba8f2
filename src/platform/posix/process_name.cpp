#include "platform/posix/process_name.h"

#include <unistd.h>

#include <cstdio>
#include <string_view>

namespace qc::platform {

std::optional<std::string> ProcessFileName(uint32_t pid) {
  if (pid == 0) return std::nullopt;
  const std::string dir = "/proc/" + std::to_string(pid);
  char target[4096];
  ssize_t n = ::readlink((dir + "/exe").c_str(), target, sizeof target - 1);
  if (n > 0) {
    std::string_view path(target, static_cast<size_t>(n));
    // A program replaced on disk while it runs (an update) reads back with this mark.
    constexpr std::string_view kDeleted = " (deleted)";
    if (path.size() > kDeleted.size() && path.ends_with(kDeleted))
      path.remove_suffix(kDeleted.size());
    size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (!name.empty()) return std::string(name);
  }
  // No permission for exe (another user's process) or a kernel thread: the short command name.
  FILE* f = std::fopen((dir + "/comm").c_str(), "re");
  if (!f) return std::nullopt;
  char comm[64] = {};
  bool ok = std::fgets(comm, sizeof comm, f) != nullptr;
  std::fclose(f);
  if (!ok) return std::nullopt;
  std::string name(comm);
  while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
  if (name.empty()) return std::nullopt;
  return name;
}

}  // namespace qc::platform
