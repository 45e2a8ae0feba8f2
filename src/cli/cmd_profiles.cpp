// quillo-cli profiles [--setting FILE]: reads the profiles as the program does and prints the
// text that saving them would write. The file itself is never written.

#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/commands.h"
#include "core/profile_store.h"

namespace qc::cli {
namespace {

const char* const kUsage =
    "usage: quillo-cli profiles [--setting FILE]\n\n"
    "Prints the profiles of Setting.ini (or FILE) in the form saving them would write.\n";

}  // namespace

int RunProfiles(int argc, char** argv) {
  std::string file;
  bool explicitFile = false;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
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
  if (const std::string problem = ReadSettingList(list, file); !problem.empty()) {
    std::fprintf(stderr, "quillo-cli profiles: cannot read the profiles: %s\n", problem.c_str());
    return 1;
  }
  const std::string text = SettingListText(list);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

}  // namespace qc::cli
