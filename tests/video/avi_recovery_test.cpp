// AVI files that outgrow one RIFF segment, whose writer dies mid-recording, or whose disk
// refuses more data: all stay readable up to the frames written.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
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
using test::StreamParams;
using test::TempDir;
using test::TopDown;

constexpr uint32_t kWidth = 160;
constexpr uint32_t kHeight = 120;
constexpr size_t kDecodedBytes = size_t{kWidth} * kHeight * 3;

// Runs body in a child process; returns its exit code, or 128 + the signal that ended it.
int RunInChild(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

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
  auto r = test::RunProcess({"ffmpeg", "-nostdin", "-v", "error", "-ss", "1", "-i", file,
                             "-f", "rawvideo", "-pix_fmt", "bgr24", "-"});
  const int tail = c.Frames - 30;
  ASSERT_EQ(r.Out.size(), kDecodedBytes * tail) << r.Err;
  const auto want = TopDown(MakeFrame(kWidth, kHeight, 30), kWidth, kHeight);
  EXPECT_EQ(std::memcmp(r.Out.data(), want.data(), kDecodedBytes), 0);
}

INSTANTIATE_TEST_SUITE_P(Codecs, AviSegments,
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
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.Name; }

class AviWriteFailure : public ::testing::TestWithParam<FailureCase> {};

// A file-size limit stops the writes part-way: AddFrame reports it, and what was written before
// stays readable once the file is closed.
TEST_P(AviWriteFailure, KeepsTheFramesWrittenBeforeTheFailure) {
  const std::string codec = GetParam().Codec;
  if (!FindCodec(codec)) GTEST_SKIP();
  TempDir dir;
  const std::string file = dir.File("full.avi");
  constexpr int kTries = 30;
  // The child's exit code: the frames written before the first failure, or 200+ for a fault.
  const int written = RunInChild([&] {
    ::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead of ending the process
    const rlimit limit{GetParam().FileSizeLimit, GetParam().FileSizeLimit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 200;
    TAVICompressor avi;
    avi.DirectFrameBytes = GetParam().DirectFrameBytes;
    if (avi.OpenFile(file, ParamsFor(codec)) != 0) return 201;
    int ok = 0;
    bool failed = false;
    for (int i = 0; i < kTries; ++i) {
      const auto frame = MakeFrame(kWidth, kHeight, i);
      const int32_t rc = avi.AddFrame(frame.data(), frame.size());
      if (rc == 0 && !failed) ++ok;
      if (rc != 0) failed = true;
    }
    if (!failed || avi.FrameIndex != kTries) return 202;
    avi.CloseFile();
    return ok;
  });
  ASSERT_GT(written, 0);
  ASSERT_LT(written, 200);
  if (codec == "raw") {
    EXPECT_EQ(ProbeVideo(file)["nb_read_frames"], std::to_string(written));
    ExpectFrames(file, written);
  } else {
    // Packets of later frames may have gone in after the first failure; all before it decode.
    std::string errors;
    const std::string decoded = DecodeFrames(file, &errors);
    ASSERT_GE(decoded.size(), kDecodedBytes * written) << errors;
    for (int i = 0; i < written; ++i) {
      const auto want = TopDown(MakeFrame(kWidth, kHeight, i), kWidth, kHeight);
      ASSERT_EQ(std::memcmp(decoded.data() + i * kDecodedBytes, want.data(), kDecodedBytes), 0)
          << "frame " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Codecs, AviWriteFailure,
                         ::testing::Values(FailureCase{"raw", "raw", 400 << 10, kNoneDirect},
                                           FailureCase{"raw_direct", "raw", 400 << 10, kAllDirect},
                                           FailureCase{"ffv1", "ffv1", 100 << 10, kNoneDirect}),
                         [](const auto& p) { return std::string(p.param.Name); });

}  // namespace
}  // namespace qc
