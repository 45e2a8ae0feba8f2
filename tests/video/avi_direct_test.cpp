// Large frames written past the page cache: every frame chunk starts on a block boundary, JUNK
// chunks fill the gaps, and readers see exactly the frames handed over, whether the frame's own
// memory went to the disk or a staged copy of it did.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>

#include "support/temp_dir.h"
#include "video/avi_compressor.h"
#include "video/avi_file_writer.h"
#include "video/avi_test_util.h"
#include "video/codec_list.h"

namespace qc {
namespace {

using test::MakeFrame;
using test::TempDir;
using test::TopDown;
using test::U32At;

// Whether the file system of folder takes O_DIRECT writes at all.
bool FolderTakesDirectWrites(const std::string& folder) {
  const std::string probe = folder + "/probe";
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_DIRECT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

struct DirectCase {
  const char* Name;
  const char* Codec;
  uint32_t Width, Height;
  size_t Phase;  // of the frame's bytes against kDirectAlignment
};

void PrintTo(const DirectCase& c, std::ostream* os) { *os << c.Name; }

class AviDirect : public ::testing::TestWithParam<DirectCase> {};

TEST_P(AviDirect, FramesStartOnBlocksAndReadBackExactly) {
  const auto& c = GetParam();
  if (!FindCodec(c.Codec)) GTEST_SKIP() << c.Codec << " is not in this libavcodec";
  TempDir dir;
  const std::string file = dir.File("direct.avi");
  constexpr int kFrames = 9;
  auto params = test::StreamParams(c.Width, c.Height, 30);
  params.ShowDialog = false;
  params.Handler = c.Codec;
  TAVICompressor avi;
  avi.DirectFrameBytes = 1;  // every frame, so small test frames take this path
  ASSERT_EQ(avi.OpenFile(file, params), 0) << avi.LastError();

  // The frames handed over from memory at the case's phase.
  constexpr size_t kAlign = TAviFileWriter::kDirectAlignment;
  const size_t frameBytes = MakeFrame(c.Width, c.Height, 0).size();
  std::unique_ptr<uint8_t, decltype(&std::free)> memory(
      static_cast<uint8_t*>(
          std::aligned_alloc(kAlign, (frameBytes + 2 * kAlign) / kAlign * kAlign)),
      &std::free);
  ASSERT_NE(memory, nullptr);
  uint8_t* const at = memory.get() + c.Phase;
  for (int i = 0; i < kFrames; ++i) {
    const auto frame = MakeFrame(c.Width, c.Height, i);
    std::memcpy(at, frame.data(), frame.size());
    ASSERT_EQ(avi.AddFrame(at, frame.size()), 0) << avi.LastError();
    std::memset(at, 0xA5, frame.size());  // the writer kept no pointer into the frame
  }
  ASSERT_EQ(avi.CloseFile(), 0) << avi.LastError();

  const std::string bytes = test::ReadFileBytes(file);
  if (FolderTakesDirectWrites(dir.Path().string())) {
    // idx1 gives each chunk's place from the 'movi' of the first list.
    const size_t movi = bytes.find("movi");
    const size_t idx1 = bytes.find("idx1", movi);
    ASSERT_NE(idx1, std::string::npos);
    ASSERT_EQ(U32At(bytes, idx1 + 4), 16u * kFrames);
    for (int i = 0; i < kFrames; ++i) {
      const size_t chunk = movi + U32At(bytes, idx1 + 8 + 16 * i + 8);
      EXPECT_EQ(chunk % kAlign, 0u) << "frame " << i;
      const size_t size = U32At(bytes, chunk + 4);
      const size_t after = chunk + 8 + size + (size & 1);
      if (after % kAlign != 0) {
        EXPECT_EQ(bytes.substr(after, 4), "JUNK") << "frame " << i;
      }
    }
  }
  auto probe = test::ProbeVideo(file);
  EXPECT_EQ(probe["nb_read_frames"], std::to_string(kFrames));
  std::string errors;
  const std::string decoded = test::DecodeFrames(file, &errors);
  const size_t decodedBytes = size_t{c.Width} * c.Height * 3;
  ASSERT_EQ(decoded.size(), decodedBytes * kFrames) << errors;
  for (int i = 0; i < kFrames; ++i) {
    const auto want = TopDown(MakeFrame(c.Width, c.Height, i), c.Width, c.Height);
    ASSERT_EQ(std::memcmp(decoded.data() + i * decodedBytes, want.data(), decodedBytes), 0)
        << "frame " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AviDirect,
    ::testing::Values(
        // At the phase the writer takes without a copy: a frame of many blocks, one that ends
        // on a block without JUNK after it (8 + 8184 bytes), and one too small for that path.
        DirectCase{"raw_own_memory", "raw", 320, 240, TAviFileWriter::kDirectPhase},
        DirectCase{"raw_own_memory_whole_blocks", "raw", 4, 682, TAviFileWriter::kDirectPhase},
        DirectCase{"raw_own_memory_small", "raw", 16, 16, TAviFileWriter::kDirectPhase},
        // Anywhere else: staged, including frames larger than the staging buffer.
        DirectCase{"raw_staged", "raw", 161, 121, 3},
        DirectCase{"raw_staged_large", "raw", 800, 600, 0},
        // Compressed frames of odd sizes.
        DirectCase{"ffv1", "ffv1", 161, 121, 0}),
    [](const auto& p) { return std::string(p.param.Name); });

}  // namespace
}  // namespace qc
