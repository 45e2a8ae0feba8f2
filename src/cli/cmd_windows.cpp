// quillo-cli windows: the windows that can be recorded, one a line: title, program file name and
// window id (as --window takes it), sorted by title.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "cli/cli_text.h"
#include "cli/commands.h"
#include "core/translate.h"
#include "platform/x11/display.h"
#include "platform/x11/window_list.h"

namespace qc::cli {
int RunWindows(int argc, char** argv) {
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(
          Tr("Cli",
             "usage: quillo-cli windows\n\nLists the visible windows: title, program, window id.\n")
              .c_str(),
          stdout);
      return 0;
    }
    std::fprintf(stderr, "quillo-cli windows: %s\n",
                 FillIn(Tr("Cli", "unknown option '%1'"), {argv[i]}).c_str());
    return 2;
  }
  try {
    platform::TDisplay display;
    for (const platform::TWindowEntry& w : platform::ListTargetWindows(display)) {
      std::printf("%s\t%s\t0x%x\n", OneLine(w.Title).c_str(),
                  w.ProgramName ? w.ProgramName->c_str() : "-", static_cast<unsigned>(w.Handle));
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quillo-cli windows: %s\n", e.what());
    return 1;
  }
  return 0;
}

}  // namespace qc::cli
