#pragma once
// The program file a process runs.

#include <cstdint>
#include <optional>
#include <string>

namespace qc::platform {

// Thread-safe. The file name (without folder) of the program process pid runs: from
// /proc/<pid>/exe, else /proc/<pid>/comm. Empty when the process is not found or not readable.
std::optional<std::string> ProcessFileName(uint32_t pid);

}  // namespace qc::platform
