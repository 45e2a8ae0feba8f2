// File sources and file streams: the start and stop rules of a file source (start and end
// sample, a missing file), and the sharing modes of our file streams.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "audio/au_test_source.h"
#include "audio/wave_in.h"
#include "audio/wave_out.h"
#include "support/temp_dir.h"

namespace qc {
namespace {

using test::PumpUntil;
using test::ReadFileBytes;
using test::RunToEnd;
using test::TempDir;
using test::TMemorySource;
using test::U32At;

const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new test::MainThreadEnvironment);

// A 16-bit mono PCM file of 1000 frames whose sample n is n.
std::string MakeRamp(const TempDir& dir) {
  std::vector<uint8_t> pcm(2000);
  for (int i = 0; i < 1000; ++i) {
    pcm[2 * i] = static_cast<uint8_t>(i);
    pcm[2 * i + 1] = static_cast<uint8_t>(i >> 8);
  }
  TMemorySource source(pcm, 16, 1, 8000);
  TWaveOut w;
  w.SetInput(&source);
  const std::string file = dir.File("ramp.wav");
  w.SetFileName(file);
  EXPECT_EQ(RunToEnd(w), "");
  return file;
}

TEST(AudioFileSource, StartAndEndSampleLimitOneRun) {
  TempDir dir;
  const std::string ramp = MakeRamp(dir);
  struct Case {
    int64_t Start, End;
    int First, Frames;
  } cases[] = {
      {0, -1, 0, 1000}, {100, -1, 100, 900},  {100, 199, 100, 100},
      {0, 9, 0, 10},    {990, 2000, 990, 10}, {999, 999, 999, 1},
  };
  TWaveIn in;
  in.SetFileName(ramp);
  TWaveOut out;
  out.SetInput(&in);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Start << ".." << c.End);
    in.StartSample = c.Start;
    in.EndSample = c.End;
    const std::string file = dir.File("cut.wav");
    out.SetFileName(file);
    ASSERT_EQ(RunToEnd(out), "");
    const std::string f = ReadFileBytes(file);
    // A known-size source: the header says the size of the range, and the data is that range
    // (nothing padded on).
    EXPECT_EQ(U32At(f, 40), static_cast<uint32_t>(2 * c.Frames));
    ASSERT_EQ(f.size(), 44u + 2 * c.Frames);
    EXPECT_EQ(test::U16At(f, 44), c.First);
    EXPECT_EQ(test::U16At(f, f.size() - 2), c.First + c.Frames - 1);
    // The range applied to that run only.
    EXPECT_EQ(in.StartSample, 0);
    EXPECT_EQ(in.EndSample, -1);
  }
}

TEST(AudioFileSource, MissingFileEndsEveryRunWithTheOpenMessage) {
  TempDir dir;
  const std::string missing = dir.File("missing.wav");
  TWaveIn in;
  in.SetFileName(missing);
  TWaveOut out;
  out.SetInput(&in);
  out.SetFileName(dir.File("o.wav"));
  for (int run = 0; run < 2; ++run) {
    // The source's start failure is swallowed; reading its format raises the message.
    EXPECT_EQ(RunToEnd(out), "Cannot open file " + missing) << run;
  }
  // Once the file is there, the same components work.
  const std::string ramp = MakeRamp(dir);
  in.SetFileName(ramp);
  EXPECT_EQ(RunToEnd(out), "");
  EXPECT_EQ(ReadFileBytes(dir.File("o.wav")).size(), 2044u);
}

TEST(AudioFileStream, SharingModes) {
  TempDir dir;
  const std::string f = dir.File("共有ファイル.bin");  // names are UTF-8
  const uint16_t readShared = TAuFileStream::fmOpenRead | TAuFileStream::fmShareDenyWrite;
  const uint16_t rwExclusive = TAuFileStream::fmOpenReadWrite | TAuFileStream::fmShareExclusive;
  EXPECT_THROW(TAuFileStream(f, readShared), EAuException);  // does not exist
  {
    TAuFileStream w(f, TAuFileStream::fmCreate);
    w.WriteBuffer("abcdef", 6);
    // A file being written is not opened by others, nor created anew.
    try {
      TAuFileStream r(f, readShared);
      FAIL() << "opened a file held exclusively";
    } catch (const EAuException& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot open file " + f);
    }
    try {
      TAuFileStream c(f, TAuFileStream::fmCreate);
      FAIL() << "created a file held exclusively";
    } catch (const EAuException& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot create file " + f);
    }
  }
  {
    // Readers share; a writer wanting the file alone is refused meanwhile.
    TAuFileStream r1(f, readShared);
    TAuFileStream r2(f, readShared);
    EXPECT_THROW(TAuFileStream(f, rwExclusive), EAuException);
    EXPECT_THROW(TAuFileStream(f, TAuFileStream::fmCreate), EAuException);
    char buf[8] = {};
    EXPECT_EQ(r1.Read(buf, 8), 6);
    EXPECT_EQ(std::string(buf), "abcdef");
    EXPECT_EQ(r2.Size(), 6);
  }
  TAuFileStream rw(f, rwExclusive);
  rw.SetSize(3);
  EXPECT_EQ(rw.Size(), 3);
  EXPECT_EQ(ReadFileBytes(f), "abc");
}

}  // namespace
}  // namespace qc
