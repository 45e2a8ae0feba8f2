// Placeholder: replaced when this command is built.
#include <cstdio>

#include "cli/commands.h"

namespace qc::cli {

int RunCodecs(int, char**) {
  std::fprintf(stderr, "quillo-cli: 'codecs' is not available in this build yet\n");
  return 1;
}

}  // namespace qc::cli
