#include "core/pending_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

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
    std::string temp = folder + "." + base + "." + RandomHex(8) + ".part";
    const int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0)
      return std::unique_ptr<TPendingFile>(new TPendingFile(target, std::move(temp), fd));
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
  struct stat mine {
  }, named{};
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
