#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "core/pending_file.h"
#include "support/temp_dir.h"

namespace qc {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

size_t EntriesIn(const TempDir& dir) {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir.Path()), {}));
}

void WriteAll(int fd, const std::string& bytes) {
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

TEST(PendingFile, TheUsersFileChangesOnlyOnCommit) {
  TempDir dir;
  const std::string target = dir.File("out.avi");
  WriteFileBytes(target, "old");
  std::string why;
  {
    auto pending = TPendingFile::Create(target, why);
    ASSERT_NE(pending, nullptr) << why;
    WriteAll(pending->Descriptor(), "dropped");
    EXPECT_EQ(ReadFileBytes(target), "old");
    EXPECT_EQ(EntriesIn(dir), 2u);
  }
  // Never committed: gone, and the user's file as it was.
  EXPECT_EQ(ReadFileBytes(target), "old");
  EXPECT_EQ(EntriesIn(dir), 1u);

  auto pending = TPendingFile::Create(target, why);
  ASSERT_NE(pending, nullptr) << why;
  WriteAll(pending->Descriptor(), "new");
  ASSERT_TRUE(pending->Commit(why)) << why;
  WriteAll(pending->Descriptor(), " and more");  // still the same open file
  pending.reset();
  EXPECT_EQ(ReadFileBytes(target), "new and more");
  EXPECT_EQ(EntriesIn(dir), 1u);
}

TEST(PendingFile, TargetsThatCannotBeMadeSayWhy) {
  TempDir dir;
  std::filesystem::create_directory(dir.Path() / "folder");
  struct Case {
    std::string Target;
    std::string Why;
  };
  for (const Case& c :
       {Case{dir.File("missing/out.avi"), "No such file or directory"},
        Case{dir.File("folder"), "Is a directory"}, Case{"/dev/null", "not a regular file"}}) {
    std::string why;
    EXPECT_EQ(TPendingFile::Create(c.Target, why), nullptr) << c.Target;
    EXPECT_EQ(why, c.Why) << c.Target;
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path() / "folder"));
}

// Someone who can write to the folder swaps the temporary name for their own file: it is
// neither renamed over the user's file nor removed.
TEST(PendingFile, ASwappedTemporaryNameIsNotTrusted) {
  TempDir dir;
  const std::string target = dir.File("out.avi");
  WriteFileBytes(target, "old");
  std::string why;
  auto pending = TPendingFile::Create(target, why);
  ASSERT_NE(pending, nullptr) << why;
  const std::string temp = pending->TemporaryName();
  ASSERT_EQ(::unlink(temp.c_str()), 0);
  WriteFileBytes(temp, "theirs");
  EXPECT_FALSE(pending->Commit(why));
  EXPECT_NE(why.find(temp), std::string::npos) << why;
  pending.reset();
  EXPECT_EQ(ReadFileBytes(target), "old");
  EXPECT_EQ(ReadFileBytes(temp), "theirs");
}

}  // namespace
}  // namespace qc
