// Feeds arbitrary bytes to the INI reader as Setting.ini. The reader's normal form must be stable
// (reading what it writes gives the same text), and the profile list read from the bytes must
// write back and read again to the same list.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/ext_ini_file.h"
#include "core/profile_store.h"

namespace {

// A private folder for the one file each input is written to; in memory where possible, since
// the profile list is written back with fsync, which on a disk would dominate each run. Plain
// arrays, so that the clean-up at exit does not outlive them.
char FolderPath[64];
char SettingPath[96];

std::string Folder() {
  if (!FolderPath[0]) {
    std::snprintf(FolderPath, sizeof FolderPath, "%s/qc-fuzz-ini-XXXXXX",
                  ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    if (!::mkdtemp(FolderPath)) std::abort();
    std::snprintf(SettingPath, sizeof SettingPath, "%s/Setting.ini", FolderPath);
    std::atexit([] {
      ::unlink(SettingPath);
      ::rmdir(FolderPath);
    });
  }
  return std::string(FolderPath) + "/";
}

// Creates path anew with bytes (the previous input's file removed first).
void WriteNew(const std::string& path, const void* bytes, size_t size) {
  ::unlink(path.c_str());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) std::abort();
  const auto* p = static_cast<const char*>(bytes);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n <= 0) std::abort();
    p += n;
    size -= static_cast<size_t>(n);
  }
  ::close(fd);
}

std::string ReadBack(const std::string& path, const std::string& text) {
  WriteNew(path, text.data(), text.size());
  qc::TExtIniFile ini(Folder() + "prog");
  ini.SetAutoUpdate(false);
  ini.SetDefaultFolder(qc::TDefaultFolder::dfUser);
  ini.SetFileName(path);
  return ini.Text();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Folder();
  const std::string path = SettingPath;
  const std::string text = ReadBack(path, std::string(reinterpret_cast<const char*>(data), size));
  if (ReadBack(path, text) != text) std::abort();

  WriteNew(path, data, size);
  qc::TCaptureSettingList list;
  qc::LoadSettingList(list, path);
  const std::string saved = qc::SettingListText(list);
  qc::TCaptureSettingList again;
  WriteNew(path, saved.data(), saved.size());
  qc::LoadSettingList(again, path);
  if (qc::SettingListText(again) != saved) std::abort();
  return 0;
}
