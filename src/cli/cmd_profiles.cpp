// quillo-cli profiles [--setting FILE]: reads the profiles as the program does and prints the
// text that saving them would write. The file itself is never written.

#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/commands.h"
#include "core/profile_store.h"
#include "core/translate.h"

namespace qc::cli {
namespace {

const char* const kUsage = QC_TRANSLATE_NOOP(
    "Cli",
    "usage: quillo-cli profiles [--setting FILE]\n\n"
    "Prints the profiles of Setting.ini (or FILE) in the form saving them would write.\n");

// One of quillo-cli profiles' own lines on standard error.
void Say(const std::string& text) {
  std::fprintf(stderr, "quillo-cli profiles: %s\n", text.c_str());
}

}  // namespace

int RunProfiles(int argc, char** argv) {
  std::string file;
  bool explicitFile = false;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(Tr("Cli", kUsage).c_str(), stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--setting") == 0) {
      if (i + 1 >= argc) {
        Say(Tr("Cli", "--setting needs a file name"));
        return 2;
      }
      file = argv[++i];
      explicitFile = true;
    } else {
      Say(FillIn(Tr("Cli", "unknown option '%1'"), {argv[i]}));
      return 2;
    }
  }
  if (!explicitFile) {
    InitProgramFolder();
    file = SettingFileName;
  }
  if (::access(file.c_str(), F_OK) != 0) {
    if (explicitFile) {
      Say(FillIn(Tr("Cli", "no such file: %1"), {file}));
      return 2;
    }
    Say(FillIn(Tr("Cli", "no profiles (%1 does not exist)"), {file}));
    return 0;
  }
  TCaptureSettingList list;
  if (const std::string problem = ReadSettingList(list, file); !problem.empty()) {
    Say(FillIn(Tr("Cli", "cannot read the profiles: %1"), {problem}));
    return 1;
  }
  const std::string text = SettingListText(list);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

}  // namespace qc::cli
