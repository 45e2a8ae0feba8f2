// AVI files that outgrow one RIFF segment, whose writer dies mid-recording, or whose disk
// refuses more data: all stay readable up to the frames written.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <ostream>

#include "support/process.h"
#include "support/temp_dir.h"
#include "video/avi_compressor.h"
#include "video/avi_test_util.h"
#include "video/codec_list.h"

namespace qc {
namespace {

using test::DecodeFrames;
using test::MakeFrame;
using test::ProbeVideo;
using test::RunInChild;
using test::StreamParams;
using test::TempDir;
using test::TopDown;

constexpr uint32_t kWidth = 160;
constexpr uint32_t kHeight = 120;
constexpr size_t kDecodedBytes = size_t{kWidth} * kHeight * 3;

TAVIStreamParams ParamsFor(const std::string& codec) {
  auto p = StreamParams(kWidth, kHeight, 30);
  p.ShowDialog = false;
  p.Handler = codec;
  return p;
}

// The first frames decoded from file are frames 0, 1, ... of MakeFrame, pixel for pixel.
void ExpectFrames(const std::string& file, int count) {
  std::string errors;
  const std::string decoded = DecodeFrames(file, &errors);
  ASSERT_EQ(decoded.size(), kDecodedBytes * count) << errors;
  for (int i = 0; i < count; ++i) {
    const auto want = TopDown(MakeFrame(kWidth, kHeight, i), kWidth, kHeight);
    ASSERT_EQ(std::memcmp(decoded.data() + i * kDecodedBytes, want.data(), kDecodedBytes), 0)
        << "frame " << i;
  }
}

// Frames of at least this size go past the page cache; 0: none does.
constexpr size_t kAllDirect = 1;
constexpr size_t kNoneDirect = 0;

struct SegmentCase {
  const char* Name;
  const char* Codec;
  uint64_t SegmentLimit;
  int Frames;
  int MinSegments;
  size_t DirectFrameBytes;
};

void PrintTo(const SegmentCase& c, std::ostream* os) { *os << c.Name; }

class AviSegments : public ::testing::TestWithParam<SegmentCase> {};

TEST_P(AviSegments, ReadsToTheLastFrameAcrossOpenDmlSegments) {
  const auto& c = GetParam();
  if (!FindCodec(c.Codec)) GTEST_SKIP();
  TempDir dir;
  const std::string file = dir.File("long.avi");
  TAVICompressor avi;
  avi.SegmentLimit = c.SegmentLimit;
  avi.DirectFrameBytes = c.DirectFrameBytes;
  ASSERT_EQ(avi.OpenFile(file, ParamsFor(c.Codec)), 0) << avi.LastError();
  for (int i = 0; i < c.Frames; ++i) {
    const auto frame = MakeFrame(kWidth, kHeight, i);
    ASSERT_EQ(avi.AddFrame(frame.data(), frame.size()), 0) << avi.LastError();
  }
  ASSERT_EQ(avi.CloseFile(), 0) << avi.LastError();

  const std::string bytes = test::ReadFileBytes(file);
  const int segments = 1 + test::CountOf(bytes, "AVIX");
  EXPECT_GE(segments, c.MinSegments);
  EXPECT_EQ(test::CountOf(bytes, "ix00"), segments);  // one standard index per segment
  EXPECT_EQ(test::CountOf(bytes, "idx1"), 1);
  auto probe = ProbeVideo(file);
  EXPECT_EQ(probe["nb_frames"], std::to_string(c.Frames));
  EXPECT_EQ(probe["nb_read_frames"], std::to_string(c.Frames));
  ExpectFrames(file, c.Frames);

  // Seeking goes through the indexes: the last second starts at the right frame.
  auto r = test::RunProcess({"ffmpeg", "-nostdin", "-v", "error", "-ss", "1", "-i", file, "-f",
                             "rawvideo", "-pix_fmt", "bgr24", "-"});
  const int tail = c.Frames - 30;
  ASSERT_EQ(r.Out.size(), kDecodedBytes * tail) << r.Err;
  const auto want = TopDown(MakeFrame(kWidth, kHeight, 30), kWidth, kHeight);
  EXPECT_EQ(std::memcmp(r.Out.data(), want.data(), kDecodedBytes), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, AviSegments,
    ::testing::Values(SegmentCase{"raw", "raw", 1 << 20, 80, 4, kNoneDirect},
                      SegmentCase{"raw_direct", "raw", 1 << 20, 80, 4, kAllDirect},
                      SegmentCase{"ffv1", "ffv1", 100 << 10, 60, 4, kNoneDirect},
                      SegmentCase{"ffv1_direct", "ffv1", 100 << 10, 60, 4, kAllDirect}),
    [](const auto& p) { return std::string(p.param.Name); });

struct KillCase {
  const char* Name;
  const char* Codec;
  uint64_t SegmentLimit;
  int Frames;
  size_t DirectFrameBytes;
};

void PrintTo(const KillCase& c, std::ostream* os) { *os << c.Name; }

class AviKilled : public ::testing::TestWithParam<KillCase> {};

// The writer's process is killed after some frames: nothing completes the file, yet the frames
// it had handed over all decode.
TEST_P(AviKilled, DecodesTheFramesWrittenBeforeTheKill) {
  const auto& c = GetParam();
  if (!FindCodec(c.Codec)) GTEST_SKIP();
  TempDir dir;
  const std::string file = dir.File("killed.avi");
  const int status = RunInChild([&] {
    TAVICompressor avi;
    avi.SegmentLimit = c.SegmentLimit;
    avi.DirectFrameBytes = c.DirectFrameBytes;
    if (avi.OpenFile(file, ParamsFor(c.Codec)) != 0) return 1;
    for (int i = 0; i < c.Frames; ++i) {
      const auto frame = MakeFrame(kWidth, kHeight, i);
      if (avi.AddFrame(frame.data(), frame.size()) != 0) return 2;
    }
    ::raise(SIGKILL);
    return 3;
  });
  ASSERT_EQ(status, 128 + SIGKILL);
  EXPECT_EQ(ProbeVideo(file)["nb_read_frames"], std::to_string(c.Frames));
  ExpectFrames(file, c.Frames);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AviKilled,
    ::testing::Values(KillCase{"raw_first_segment", "raw", 1 << 30, 7, kNoneDirect},
                      KillCase{"raw_later_segment", "raw", 1 << 20, 45, kNoneDirect},
                      KillCase{"raw_direct_first_segment", "raw", 1 << 30, 7, kAllDirect},
                      KillCase{"raw_direct_later_segment", "raw", 1 << 20, 45, kAllDirect},
                      KillCase{"ffv1_later_segment", "ffv1", 100 << 10, 25, kNoneDirect}),
    [](const auto& p) { return std::string(p.param.Name); });

struct FailureCase {
  const char* Name;
  const char* Codec;
  rlim_t FileSizeLimit;  // room for a few frames after the 33 KB of headers
  size_t DirectFrameBytes;
  bool Lossless;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.Name; }

class AviWriteFailure : public ::testing::TestWithParam<FailureCase> {};

// What the child writing into a size-limited file saw (its exit code).
enum TChildResult : int {
  crDone = 0,
  crNoLimit = 200,
  crNoOpen,
  crNeverFailed,  // the limit was never reached
  crGrew,         // bytes were appended after the first failed write
  crFrameIndex,
};

// A file-size limit stops the writes part-way. After the first failure nothing more goes into
// the file (not the frames still in the encoder, not its drain at close), and the closed file
// indexes exactly its complete frames, which decode in order: a frame-threaded codec that kept
// appending would leave gaps, or lose the key frame the later packets depend on.
TEST_P(AviWriteFailure, StopsAtTheFirstFailureAndIndexesEveryFrameKept) {
  const FailureCase& c = GetParam();
  if (!FindCodec(c.Codec)) GTEST_SKIP();
  TempDir dir;
  const std::string file = dir.File("full.avi");
  constexpr int kTries = 60;
  auto sizeOf = [&] {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? st.st_size : off_t{-1};
  };
  const int status = RunInChild([&] {
    ::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead of ending the process
    const rlimit limit{c.FileSizeLimit, c.FileSizeLimit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return crNoLimit;
    TAVICompressor avi;
    avi.DirectFrameBytes = c.DirectFrameBytes;
    if (avi.OpenFile(file, ParamsFor(c.Codec)) != 0) return crNoOpen;
    off_t sizeAtFailure = -1;
    for (int i = 0; i < kTries; ++i) {
      const auto frame = MakeFrame(kWidth, kHeight, i);
      const int32_t rc = avi.AddFrame(frame.data(), frame.size());
      if (rc != 0 && sizeAtFailure < 0) sizeAtFailure = sizeOf();
    }
    if (sizeAtFailure < 0) return crNeverFailed;
    if (sizeOf() != sizeAtFailure) return crGrew;
    if (avi.FrameIndex != kTries) return crFrameIndex;
    avi.CloseFile();
    return crDone;
  });
  ASSERT_EQ(status, crDone);

  auto probe = ProbeVideo(file);
  const int indexed = std::stoi(probe["nb_frames"]);
  ASSERT_GT(indexed, 0);
  ASSERT_LT(indexed, kTries);
  EXPECT_EQ(probe["nb_read_frames"], probe["nb_frames"]);
  if (c.Lossless) {
    ExpectFrames(file, indexed);
    return;
  }
  const auto r = test::RunProcess({"ffmpeg", "-nostdin", "-v", "error", "-xerror", "-i", file, "-f",
                                   "rawvideo", "-pix_fmt", "bgr24", "-"});
  EXPECT_EQ(r.Err, "");
  ASSERT_EQ(r.Out.size(), kDecodedBytes * indexed) << r.Err;
  // Frame i is closer to what went in as frame i than to its neighbours: none missing, none
  // swapped.
  for (int i = 0; i < indexed; ++i) {
    const auto* got = reinterpret_cast<const uint8_t*>(r.Out.data()) + i * kDecodedBytes;
    const auto psnrOf = [&](int k) {
      return test::Psnr(TopDown(MakeFrame(kWidth, kHeight, k), kWidth, kHeight).data(), got,
                        kDecodedBytes);
    };
    const double own = psnrOf(i);
    EXPECT_GT(own, 25) << "frame " << i;
    EXPECT_GT(own, psnrOf(i + 1)) << "frame " << i;
    if (i > 0) {
      EXPECT_GT(own, psnrOf(i - 1)) << "frame " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, AviWriteFailure,
    ::testing::Values(FailureCase{"raw", "raw", 400 << 10, kNoneDirect, true},
                      FailureCase{"raw_direct", "raw", 400 << 10, kAllDirect, true},
                      FailureCase{"ffv1", "ffv1", 100 << 10, kNoneDirect, true},
                      FailureCase{"h264", "h264", 60 << 10, kNoneDirect, false},
                      FailureCase{"mjpeg", "mjpeg", 100 << 10, kNoneDirect, false},
                      FailureCase{"mpeg4", "mpeg4", 40 << 10, kNoneDirect, false}),
    [](const auto& p) { return std::string(p.param.Name); });

class AviIndexRoom : public ::testing::TestWithParam<FailureCase> {};

// The disk fills up between the last frame and the close (the limit comes after the writer
// looked): frames are given up from the end until the index fits, and the rest decode.
TEST_P(AviIndexRoom, DropsFramesFromTheEndUntilTheIndexFits) {
  const FailureCase& c = GetParam();
  if (!FindCodec(c.Codec)) GTEST_SKIP();
  TempDir dir;
  const std::string file = dir.File("full.avi");
  constexpr int kFrames = 12;
  const int status = RunInChild([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    TAVICompressor avi;
    avi.DirectFrameBytes = c.DirectFrameBytes;
    if (avi.OpenFile(file, ParamsFor(c.Codec)) != 0) return crNoOpen;
    for (int i = 0; i < kFrames; ++i) {
      const auto frame = MakeFrame(kWidth, kHeight, i);
      if (avi.AddFrame(frame.data(), frame.size()) != 0) return crNeverFailed;
    }
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return crNoOpen;
    const rlimit limit{static_cast<rlim_t>(st.st_size), static_cast<rlim_t>(st.st_size)};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return crNoLimit;
    return avi.CloseFile() != 0 ? crDone : crNeverFailed;  // the close says frames were lost
  });
  ASSERT_EQ(status, crDone);
  auto probe = ProbeVideo(file);
  const int indexed = std::stoi(probe["nb_frames"]);
  EXPECT_GT(indexed, 0);
  EXPECT_LT(indexed, kFrames);
  EXPECT_EQ(probe["nb_read_frames"], probe["nb_frames"]);
  ExpectFrames(file, indexed);
}

INSTANTIATE_TEST_SUITE_P(Codecs, AviIndexRoom,
                         ::testing::Values(FailureCase{"raw", "raw", 0, kNoneDirect, true},
                                           FailureCase{"raw_direct", "raw", 0, kAllDirect, true},
                                           FailureCase{"ffv1", "ffv1", 0, kNoneDirect, true}),
                         [](const auto& p) { return std::string(p.param.Name); });

}  // namespace
}  // namespace qc
