// quillo-cli profiles [--setting FILE]: loads the profiles as the program does (which rewrites
// the file in normal form) and prints the text that saving them would write.

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "cli/commands.h"
#include "core/profile_store.h"

namespace qc::cli {

int RunProfiles(int argc, char** argv) {
  std::string file;
  bool explicitFile = false;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--setting") == 0) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "quillo-cli profiles: --setting needs a file name\n");
        return 2;
      }
      file = argv[++i];
      explicitFile = true;
    } else {
      std::fprintf(stderr, "quillo-cli profiles: unknown option '%s'\n", argv[i]);
      return 2;
    }
  }
  if (!explicitFile) {
    InitProgramFolder();
    file = SettingFileName;
  }
  if (::access(file.c_str(), F_OK) != 0) {
    if (explicitFile) {
      std::fprintf(stderr, "quillo-cli profiles: no such file: %s\n", file.c_str());
      return 2;
    }
    std::fprintf(stderr, "quillo-cli profiles: no profiles (%s does not exist)\n", file.c_str());
    return 0;
  }
  TCaptureSettingList list;
  LoadSettingList(list, file);
  const std::string text = SettingListText(list);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

}  // namespace qc::cli
