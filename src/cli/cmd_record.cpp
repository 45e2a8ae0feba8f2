// Placeholder: replaced when this command is built.
#include <cstdio>

#include "cli/commands.h"

namespace qc::cli {

int RunRecord(int, char**) {
  std::fprintf(stderr, "quillo-cli: 'record' is not available in this build yet\n");
  return 1;
}

}  // namespace qc::cli
