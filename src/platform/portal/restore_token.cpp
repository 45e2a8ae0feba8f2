/*
 * Loads and saves the portal's restore token as one line in a private file. Loading checks owner,
 * mode, type and length, and saving replaces the file through a temporary file and a rename. Both
 * sides share the length limit and the printable-character check.
 */
#include "platform/portal/restore_token.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

namespace qc::platform {
namespace {

constexpr size_t kMaxToken = 4096;  // tokens are UUIDs in practice

// Owns one descriptor and closes it when it goes out of scope, unless Release hands it on.
class TFd {
 public:
  explicit TFd(int fd) : Fd(fd) {}
  ~TFd() {
    if (Fd >= 0) ::close(Fd);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return Fd; }
  int Release() {
    int fd = Fd;
    Fd = -1;
    return fd;
  }

 private:
  int Fd;
};

bool Printable(const std::string& s) {
  for (unsigned char c : s) {
    // Control bytes, newline among them, are refused, so a token stays one line; bytes from 0x80
    // up pass.
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

}  // namespace

std::string LoadRestoreToken(const std::string& path) {
  // O_NONBLOCK keeps a FIFO at path from stalling the open, and the type check below then refuses
  // it.
  TFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (fd.Get() < 0) return {};
  struct stat st {};
  // Someone else's file, or one others may write, could hand us a stranger's grant.
  if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & 077) != 0 || st.st_size <= 0 ||
      static_cast<size_t>(st.st_size) > kMaxToken + 1) {
    return {};
  }
  std::string text(static_cast<size_t>(st.st_size), '\0');
  size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd.Get(), text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    // An error or an early end stops the loop, and whatever came is kept and judged below.
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  text.resize(got);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (text.empty() || text.size() > kMaxToken || !Printable(text)) return {};
  return text;
}

bool SaveRestoreToken(const std::string& path, const std::string& token) {
  if (token.empty()) return ::unlink(path.c_str()) == 0 || errno == ENOENT;
  if (token.size() > kMaxToken || !Printable(token)) return false;
  std::random_device rd;
  std::string temp;
  int made = -1;
  // The random suffix is used with O_EXCL: a name already taken is tried again, up to eight times,
  // and any other error gives up.
  for (int attempt = 0; attempt < 8 && made < 0; ++attempt) {
    temp = path + ".new-" + std::to_string(rd());
    made = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (made < 0 && errno != EEXIST) return false;
  }
  if (made < 0) return false;
  TFd fd(made);
  const std::string text = token + "\n";
  size_t put = 0;
  bool ok = true;
  while (ok && put < text.size()) {
    const ssize_t n = ::write(fd.Get(), text.data() + put, text.size() - put);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) put += static_cast<size_t>(n);
  }
  // The data is flushed to disk before the rename, so the new name does not point at an empty file
  // after a crash.
  ok = ok && ::fsync(fd.Get()) == 0;
  ok = ::close(fd.Release()) == 0 && ok;
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace qc::platform
