#pragma once
// The screen-cast portal's restore token, kept in a file of the user's own between recordings,
// so the system's share dialog is asked once rather than on every recording.

#include <string>

namespace qc::platform {

// The token in path, or "" when there is none or the file is not a plain file of ours (mode 0600,
// owned by us, not a link) holding one line of at most 4 KiB.
std::string LoadRestoreToken(const std::string& path);

// Replaces path with token: written to a new file created exclusively (mode 0600) beside it,
// then renamed over it, so a reader sees the old token or the new one, never part of one.
// An empty token removes the file. Returns false (and leaves the old file) when it cannot.
bool SaveRestoreToken(const std::string& path, const std::string& token);

}  // namespace qc::platform
