#pragma once
// A file that replaces the user's file only once it is wanted: created exclusively under a hidden,
// unguessable name in the target's folder and kept open; Commit renames it over the target. Until
// then the user's file stays as it was, and a pending file that is never committed is removed
// (by its owner, or, when the owner was killed, by the next pending file of the same target).

#include <memory>
#include <string>

namespace qc {

// Main thread (one owner at a time); not thread-safe.
class TPendingFile {
 public:
  // Creates the temporary file beside target (permissions as for any new file: 0666 less the
  // umask). Null, with why set to the system's reason, when target is a folder or a device, its
  // folder does not exist or cannot take a new file.
  static std::unique_ptr<TPendingFile> Create(const std::string& target, std::string& why);
  ~TPendingFile();  // removes the temporary file unless committed
  TPendingFile(const TPendingFile&) = delete;
  TPendingFile& operator=(const TPendingFile&) = delete;

  const std::string& Target() const { return TargetName; }
  const std::string& TemporaryName() const { return TempName; }
  // The open descriptor (owned by this object).
  int Descriptor() const { return Fd; }
  // A name that opens this very file whatever happens to names in its folder ("/proc/self/fd/N"),
  // for writers that take a file name.
  std::string DescriptorPath() const;

  // Renames the file over the target, after checking the temporary name still is this file.
  // False, with why set, when it cannot (the file then stays pending). Idempotent.
  bool Commit(std::string& why);
  bool Committed() const { return Done; }

 private:
  TPendingFile(std::string target, std::string temp, int fd);
  bool NameIsOurs() const;

  std::string TargetName;
  std::string TempName;
  int Fd;
  bool Done = false;
};

}  // namespace qc
