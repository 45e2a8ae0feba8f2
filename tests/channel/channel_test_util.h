#pragma once
// Small helpers shared by the channel tests.

#include <dirent.h>

#include <string>
#include <vector>

#include "support/process.h"

namespace qc::test {

// Names in /dev/shm that belong to channel (channel + "_...").
inline std::vector<std::string> ObjectsOf(const std::string& channel) {
  std::vector<std::string> found;
  if (DIR* dir = ::opendir("/dev/shm")) {
    while (dirent* e = ::readdir(dir)) {
      std::string n = e->d_name;
      if (n.compare(0, channel.size() + 1, channel + "_") == 0) found.push_back(n);
    }
    ::closedir(dir);
  }
  return found;
}

// The folder of the built stowhold, with a trailing '/'.
inline std::string ServerFolder() {
  std::string path = BuiltProgram("stowhold");
  return path.substr(0, path.rfind('/') + 1);
}

}  // namespace qc::test
