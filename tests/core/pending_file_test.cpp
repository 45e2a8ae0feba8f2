#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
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

// A program killed while preparing leaves its pending file; the next pending file of the same
// target removes it, and nothing else: not one whose owner still holds it, not one just made,
// not a link, not another target's, not a name of another shape.
TEST(PendingFile, APendingFileLeftByAKilledProgramIsRemovedByTheNext) {
  TempDir dir;
  const std::string target = dir.File("out.avi");
  const std::string hex = "0123456789abcdef";
  auto aged = [](const std::string& path) {
    const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
  };
  const std::string abandoned = dir.File(".out.avi." + hex + ".part");
  const std::string held = dir.File(".out.avi.fedcba9876543210.part");
  const std::string fresh = dir.File(".out.avi.00000000000000ff.part");
  const std::string link = dir.File(".out.avi.1111111111111111.part");
  const std::string other = dir.File(".other.avi." + hex + ".part");
  const std::string shape = dir.File(".out.avi.0123.part");
  const std::string linked = dir.File("linked");
  for (const std::string& f : {abandoned, held, fresh, other, shape, linked})
    WriteFileBytes(f, "x");
  ASSERT_EQ(::symlink(linked.c_str(), link.c_str()), 0);
  for (const std::string& f : {abandoned, held, link, other, shape, linked}) aged(f);
  const int holder = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

  std::string why;
  auto pending = TPendingFile::Create(target, why);
  ASSERT_NE(pending, nullptr) << why;
  ::close(holder);
  EXPECT_FALSE(std::filesystem::exists(abandoned));
  for (const std::string& f : {held, fresh, link, other, shape, linked})
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(f))) << f;

  // While this one is pending, a second preparation does not take it for abandoned.
  aged(pending->TemporaryName());
  auto second = TPendingFile::Create(target, why);
  ASSERT_NE(second, nullptr) << why;
  EXPECT_TRUE(std::filesystem::exists(pending->TemporaryName()));
}

}  // namespace
}  // namespace qc
