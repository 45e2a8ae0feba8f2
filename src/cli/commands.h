#pragma once
// quillo-cli's commands. Each takes the arguments after its name and returns the exit code.
// Exit codes: 0 success, 1 failure of the work, 2 bad usage.

namespace qc::cli {

int RunProfiles(int argc, char** argv);
int RunCodecs(int argc, char** argv);
int RunRecord(int argc, char** argv);
int RunWindows(int argc, char** argv);
int RunDevices(int argc, char** argv);
int RunConvert(int argc, char** argv);

}  // namespace qc::cli
