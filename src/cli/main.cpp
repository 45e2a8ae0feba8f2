// quillo-cli: Quillo Capture without a window, for scripts and tests.

#include <cstdio>
#include <cstring>

#include "cli/commands.h"
#include "core/main_thread.h"
#include "core/translate.h"
#include "i18n/language.h"

namespace {

// One subcommand: the exact name that argv[1] must equal, the function that runs it, and a summary
// kept untranslated here and passed through Tr only when Usage prints it.
struct Command {
  const char* Name;
  int (*Run)(int, char**);
  const char* Summary;
};

// Usage lists the commands in this order, and main runs the first entry whose name equals argv[1].
constexpr Command kCommands[] = {
    {"record", qc::cli::RunRecord,
     QC_TRANSLATE_NOOP("Cli", "record the screen or a window into an AVI file")},
    {"profiles", qc::cli::RunProfiles,
     QC_TRANSLATE_NOOP("Cli", "load Setting.ini and print it in normal form")},
    {"codecs", qc::cli::RunCodecs, QC_TRANSLATE_NOOP("Cli", "list the video codecs")},
    {"windows", qc::cli::RunWindows,
     QC_TRANSLATE_NOOP("Cli", "list the windows that can be recorded")},
    {"devices", qc::cli::RunDevices, QC_TRANSLATE_NOOP("Cli", "list the sound capture devices")},
    {"convert", qc::cli::RunConvert, QC_TRANSLATE_NOOP("Cli", "convert a WAV file to MP3 or WAV")},
};

void Usage(FILE* to) {
  std::fputs(qc::Tr("Cli", "usage: quillo-cli COMMAND [OPTIONS]\n\ncommands:\n").c_str(), to);
  for (const auto& c : kCommands) {
    std::fprintf(to, "  %-9s %s\n", c.Name, qc::Tr("Cli", c.Summary).c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  qc::InitMainThread();
  // English by default, Japanese under a Japanese locale; the texts stay as written if the
  // translations cannot be loaded.
  qc::i18n::InstallTranslationsFromEnvironment();
  // Without a command this is bad usage: the list goes to standard error and the exit code is 2.
  if (argc < 2) {
    Usage(stderr);
    return 2;
  }
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    Usage(stdout);
    return 0;
  }
  for (const auto& c : kCommands) {
    // Each command sees only its own arguments: argv + 2 skips the program and command names, and
    // argc is at least 2 here, so argc - 2 is never negative.
    if (std::strcmp(argv[1], c.Name) == 0) return c.Run(argc - 2, argv + 2);
  }
  // An unknown command is bad usage, like a missing one: a message, then the list on standard
  // error, exit 2.
  std::fprintf(stderr, "quillo-cli: %s\n",
               qc::FillIn(qc::Tr("Cli", "unknown command '%1'"), {argv[1]}).c_str());
  Usage(stderr);
  return 2;
}
