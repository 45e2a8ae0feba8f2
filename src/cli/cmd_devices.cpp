// quillo-cli devices: the sound capture devices, one a line: the device number (what
// AudioInDeviceNumber takes), a tab, and the device's name. Number 0 is the sound server's
// default source. Without a server or a source, a notice goes to standard error and the
// command still succeeds: recording then simply has no sound.
#include <cstdio>
#include <cstring>
#include <string>

#include "audio/dx_audio_in.h"
#include "cli/cli_text.h"
#include "cli/commands.h"
#include "core/translate.h"

namespace qc::cli {
int RunDevices(int argc, char** argv) {
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(Tr("Cli",
                    "usage: quillo-cli devices\n\nLists the sound capture devices: number, name. "
                    "Number 0 is the sound server's default source.\n")
                     .c_str(),
                 stdout);
      return 0;
    }
    std::fprintf(stderr, "quillo-cli devices: %s\n",
                 FillIn(Tr("Cli", "unknown option '%1'"), {argv[i]}).c_str());
    return 2;
  }
  TDXAudioIn in;
  if (in.CaptureDeviceCount() == 0) {
    std::fprintf(stderr, "quillo-cli devices: %s\n", Tr("Cli", "no capture devices").c_str());
    return 0;
  }
  for (int32_t i = 0; i < in.CaptureDeviceCount(); ++i)
    std::printf("%d\t%s\n", static_cast<int>(i), OneLine(in.CaptureDeviceName(i)).c_str());
  return 0;
}

}  // namespace qc::cli
