// The portal layer without a desktop: the restore token's file and the pixel orders a PipeWire
// stream may carry.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/portal/pixel_order.h"
#include "platform/portal/restore_token.h"
#include "support/temp_dir.h"

namespace qc::test {
namespace {

using platform::LoadRestoreToken;
using platform::SaveRestoreToken;
using platform::portal::ConvertRowToBgrx;
using platform::portal::TPixelOrder;

TEST(PortalRestoreToken, SavedOwnerOnlyAndReadBack) {
  TempDir dir;
  const std::string path = dir.File("token");
  EXPECT_EQ(LoadRestoreToken(path), "");  // none yet
  ASSERT_TRUE(SaveRestoreToken(path, "3f1c9a2e-0001"));
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(LoadRestoreToken(path), "3f1c9a2e-0001");
  // Replaced whole, and nothing left beside it.
  ASSERT_TRUE(SaveRestoreToken(path, "second"));
  EXPECT_EQ(LoadRestoreToken(path), "second");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1);
  // An empty token forgets it.
  ASSERT_TRUE(SaveRestoreToken(path, ""));
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(PortalRestoreToken, FilesNotPlainlyOursAreIgnored) {
  TempDir dir;
  const std::string real = dir.File("real");
  WriteFileBytes(real, "token\n");
  ::chmod(real.c_str(), 0600);
  ASSERT_EQ(LoadRestoreToken(real), "token");

  const std::string link = dir.File("link");
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  const std::string shared = dir.File("shared");
  WriteFileBytes(shared, "token\n");
  ::chmod(shared.c_str(), 0644);
  const std::string folder = dir.File("folder");
  std::filesystem::create_directory(folder);
  const std::string binary = dir.File("binary");
  WriteFileBytes(binary, std::string("tok\0en\n", 7));
  ::chmod(binary.c_str(), 0600);
  const std::string huge = dir.File("huge");
  WriteFileBytes(huge, std::string(5000, 'a'));
  ::chmod(huge.c_str(), 0600);
  for (const std::string& path : {link, shared, folder, binary, huge}) {
    EXPECT_EQ(LoadRestoreToken(path), "") << path;
  }
  // Saving through a link replaces the link, never the file it points at.
  ASSERT_TRUE(SaveRestoreToken(link, "new"));
  EXPECT_EQ(ReadFileBytes(real), "token\n");
  EXPECT_EQ(LoadRestoreToken(link), "new");
  EXPECT_FALSE(SaveRestoreToken(dir.File("bad"), "line\nbreak"));
}

TEST(PortalPixelOrder, EveryOrderGivesBlueGreenRed) {
  // One pixel red 0x11, green 0x22, blue 0x33, other byte 0x44, as each order lays it out;
  // three pixels, so the row loop is walked.
  const struct {
    TPixelOrder Order;
    uint8_t Bytes[4];
  } cases[] = {
      {TPixelOrder::poBGRX, {0x33, 0x22, 0x11, 0x44}},
      {TPixelOrder::poRGBX, {0x11, 0x22, 0x33, 0x44}},
      {TPixelOrder::poXRGB, {0x44, 0x11, 0x22, 0x33}},
      {TPixelOrder::poXBGR, {0x44, 0x33, 0x22, 0x11}},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> src, dst(12, 0xEE);
    for (int i = 0; i < 3; ++i) src.insert(src.end(), c.Bytes, c.Bytes + 4);
    ConvertRowToBgrx(c.Order, src.data(), dst.data(), 3);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(dst[i * 4 + 0], 0x33) << static_cast<int>(c.Order);
      EXPECT_EQ(dst[i * 4 + 1], 0x22) << static_cast<int>(c.Order);
      EXPECT_EQ(dst[i * 4 + 2], 0x11) << static_cast<int>(c.Order);
    }
  }
}

}  // namespace
}  // namespace qc::test
