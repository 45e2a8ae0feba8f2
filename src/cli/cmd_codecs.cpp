// quillo-cli codecs: the video codecs this build can record with, one a line:
// id (what --codec takes), name, and whether the codec keeps every pixel.
#include <cstdio>
#include <cstring>

#include "cli/commands.h"
#include "core/translate.h"
#include "video/codec_list.h"

namespace qc::cli {

int RunCodecs(int argc, char** argv) {
  if (argc > 0) {
    const bool help = std::strcmp(argv[0], "--help") == 0 || std::strcmp(argv[0], "-h") == 0;
    std::fputs(Tr("Cli", "usage: quillo-cli codecs\n").c_str(), help ? stdout : stderr);
    return help ? 0 : 2;
  }
  for (const auto& codec : AvailableCodecs())
    std::printf("%-10s %-28s %s\n", codec.Id.c_str(), codec.Name.c_str(),
                codec.Lossless ? "lossless" : "lossy");
  return 0;
}

}  // namespace qc::cli
