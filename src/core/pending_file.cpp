#include "core/pending_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace qc {
namespace {

std::string RandomHex(size_t bytes) {
  unsigned char raw[16] = {};
  bytes = bytes > sizeof raw ? sizeof raw : bytes;
  size_t got = 0;
  while (got < bytes) {
    const ssize_t n = ::getrandom(raw + got, bytes - got, 0);
    if (n > 0)
      got += static_cast<size_t>(n);
    else if (errno != EINTR)
      break;
  }
  std::string out;
  char two[3];
  for (size_t i = 0; i < bytes; ++i) {
    std::snprintf(two, sizeof two, "%02x", raw[i]);
    out += two;
  }
  return out;
}

constexpr size_t kRandomBytes = 8;
const char kSuffix[] = ".part";

// Whether name is a pending file of base: "." base "." 16 hex digits ".part".
bool IsPendingName(const std::string& name, const std::string& base) {
  const std::string head = "." + base + ".";
  const size_t hexDigits = 2 * kRandomBytes;
  if (name.size() != head.size() + hexDigits + sizeof kSuffix - 1) return false;
  if (name.compare(0, head.size(), head) != 0) return false;
  if (name.compare(head.size() + hexDigits, std::string::npos, kSuffix) != 0) return false;
  for (size_t i = head.size(); i < head.size() + hexDigits; ++i)
    if (std::strchr("0123456789abcdef", name[i]) == nullptr) return false;
  return true;
}

// Removes the pending files of base that a program killed while preparing left behind. A
// pending file is locked for as long as its owner has it open, so one that can be locked has
// no owner. One changed in the last minute is left alone: its owner may be between creating
// and locking it. Only regular files of our own user are looked at, through a descriptor
// opened without following links, and a name is removed only while it still is that file.
void RemoveAbandoned(const std::string& folder, const std::string& base) {
  const int dirFd =
      ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return;
  DIR* dir = ::fdopendir(dirFd);
  if (dir == nullptr) {
    ::close(dirFd);
    return;
  }
  const time_t now = std::time(nullptr);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (!IsPendingName(name, base)) continue;
    const int fd =
        ::openat(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat opened {};
    struct stat named {};
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::geteuid() &&
        now - opened.st_mtime > 60 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(dirFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
      ::unlinkat(dirFd, name.c_str(), 0);
    ::close(fd);
  }
  ::closedir(dir);  // closes dirFd
}

}  // namespace

std::unique_ptr<TPendingFile> TPendingFile::Create(const std::string& target, std::string& why) {
  if (target.empty() || target.back() == '/') {
    why = std::strerror(EISDIR);
    return nullptr;
  }
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      why = std::strerror(EISDIR);
      return nullptr;
    }
    // Renaming over a device or a pipe would only remove it; it never receives the file.
    if (!S_ISREG(st.st_mode)) {
      why = "not a regular file";
      return nullptr;
    }
  }
  const auto slash = target.rfind('/');
  const std::string folder =
      slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string temp = folder + "." + base + "." + RandomHex(kRandomBytes) + kSuffix;
    const int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      // Held until the descriptor closes: tells a later sweep that this file is in use.
      ::flock(fd, LOCK_EX | LOCK_NB);
      RemoveAbandoned(folder, base);
      return std::unique_ptr<TPendingFile>(new TPendingFile(target, std::move(temp), fd));
    }
    if (errno != EEXIST) {
      why = std::strerror(errno);
      return nullptr;
    }
  }
  why = std::strerror(EEXIST);
  return nullptr;
}

TPendingFile::TPendingFile(std::string target, std::string temp, int fd)
    : TargetName(std::move(target)), TempName(std::move(temp)), Fd(fd) {}

TPendingFile::~TPendingFile() {
  // Only our own file goes: a name someone swapped for theirs is left alone.
  if (!Done && NameIsOurs()) ::unlink(TempName.c_str());
  ::close(Fd);
}

std::string TPendingFile::DescriptorPath() const { return "/proc/self/fd/" + std::to_string(Fd); }

bool TPendingFile::NameIsOurs() const {
  struct stat mine {};
  struct stat named {};
  return ::fstat(Fd, &mine) == 0 && ::lstat(TempName.c_str(), &named) == 0 &&
         mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
}

bool TPendingFile::Commit(std::string& why) {
  if (Done) return true;
  if (!NameIsOurs()) {
    why = "the temporary file " + TempName + " was replaced or removed";
    return false;
  }
  if (::rename(TempName.c_str(), TargetName.c_str()) != 0) {
    why = std::strerror(errno);
    return false;
  }
  Done = true;
  return true;
}

}  // namespace qc
