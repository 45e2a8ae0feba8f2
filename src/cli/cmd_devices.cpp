// Placeholder: replaced when this command is built.
#include <cstdio>

#include "cli/commands.h"

namespace qc::cli {

int RunDevices(int, char**) {
  std::fprintf(stderr, "quillo-cli: 'devices' is not available in this build yet\n");
  return 1;
}

}  // namespace qc::cli
