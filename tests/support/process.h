#pragma once
// Running other programs from tests (ffprobe, sox, our own programs), without a shell.

#include <string>
#include <vector>

namespace qc::test {

struct ProcessResult {
  int ExitCode = -1;  // exit status, or 128 + signal number when killed
  std::string Out;    // standard output
  std::string Err;    // standard error
};

// Runs argv[0] (looked up in PATH when it has no '/') with argv, waits for it, and returns what
// it printed. Standard input is /dev/null. extraEnv entries are "NAME=value" added to ours.
ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::vector<std::string>& extraEnv = {});

// True when program is found in PATH.
bool HaveProgram(const std::string& program);

// Path of one of our built programs ("quillo-cli", "stowhold", ...) in the build tree.
std::string BuiltProgram(const std::string& name);

}  // namespace qc::test
