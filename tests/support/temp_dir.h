#pragma once
// A private temporary folder for one test, removed with everything in it afterwards.

#include <filesystem>
#include <string>

namespace qc::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return Dir; }
  // Path of name inside the folder, as a string.
  std::string File(const std::string& name) const { return (Dir / name).string(); }

 private:
  std::filesystem::path Dir;
};

// Reads a whole file as bytes; throws std::runtime_error when it cannot.
std::string ReadFileBytes(const std::string& path);
// Writes bytes to a file, replacing it; throws std::runtime_error when it cannot.
void WriteFileBytes(const std::string& path, const std::string& bytes);

}  // namespace qc::test
