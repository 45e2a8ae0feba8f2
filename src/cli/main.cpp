// quillo-cli: Quillo Capture without a window, for scripts and tests.

#include <cstdio>
#include <cstring>

#include "cli/commands.h"
#include "core/main_thread.h"

namespace {

struct Command {
  const char* Name;
  int (*Run)(int, char**);
  const char* Summary;
};

constexpr Command kCommands[] = {
    {"record", qc::cli::RunRecord, "record the screen or a window into an AVI file"},
    {"profiles", qc::cli::RunProfiles, "load Setting.ini and print it in normal form"},
    {"codecs", qc::cli::RunCodecs, "list the video codecs"},
    {"windows", qc::cli::RunWindows, "list the windows that can be recorded"},
    {"devices", qc::cli::RunDevices, "list the sound capture devices"},
    {"convert", qc::cli::RunConvert, "convert a WAV file to MP3 or WAV"},
};

void Usage(FILE* to) {
  std::fprintf(to, "usage: quillo-cli COMMAND [OPTIONS]\n\ncommands:\n");
  for (const auto& c : kCommands) std::fprintf(to, "  %-9s %s\n", c.Name, c.Summary);
}

}  // namespace

int main(int argc, char** argv) {
  qc::InitMainThread();
  if (argc < 2) {
    Usage(stderr);
    return 2;
  }
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    Usage(stdout);
    return 0;
  }
  for (const auto& c : kCommands) {
    if (std::strcmp(argv[1], c.Name) == 0) return c.Run(argc - 2, argv + 2);
  }
  std::fprintf(stderr, "quillo-cli: unknown command '%s'\n", argv[1]);
  Usage(stderr);
  return 2;
}
