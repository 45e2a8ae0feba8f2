// The WAV writer: header figures, padding, property rules, appending, files read back by sox,
// and a disk that fills up during a run.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "audio/au_test_source.h"
#include "audio/wave_out.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace qc {
namespace {

using test::PumpUntil;
using test::ReadFileBytes;
using test::RunToEnd;
using test::TempDir;
using test::TMemorySource;
using test::U16At;
using test::U32At;
using test::WriteFileBytes;
using namespace std::chrono_literals;

// Registered at namespace scope, so the environment is set up before any test in this file runs.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new test::MainThreadEnvironment);

// The i >> 9 term changes the pattern every 512 bytes, so a shift of whole blocks would still show
// up as a mismatch.
std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>((i * 31) ^ (i >> 9));
  return v;
}

// Turns a byte vector into a string so it can be compared with file contents read as a string.
std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

TEST(AudioWaveOut, OpenEndedRecordingGetsRealSizes) {
  TempDir dir;
  const auto data = Pattern(1000000);
  TMemorySource source(data, 16, 2, 44100);
  // -1 marks the length as unknown, so the writer has to fill the sizes in after the last block.
  source.Declared = -1;
  TWaveOut sink;
  sink.SetInput(&source);
  sink.SetFileName(dir.File("a.wav"));
  ASSERT_EQ(RunToEnd(sink), "");
  const std::string f = ReadFileBytes(dir.File("a.wav"));
  ASSERT_EQ(f.size(), 1000044u);
  EXPECT_EQ(f.substr(0, 4), "RIFF");
  // The RIFF size counts every byte after its own 8-byte header: 1000044 - 8.
  EXPECT_EQ(U32At(f, 4), 1000036u);
  EXPECT_EQ(f.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(U32At(f, 16), 16u);
  EXPECT_EQ(U16At(f, 20), 1);
  EXPECT_EQ(U16At(f, 22), 2);
  EXPECT_EQ(U32At(f, 24), 44100u);
  // Byte rate 44100 × 4 and block align 4, for 16-bit stereo.
  EXPECT_EQ(U32At(f, 28), 176400u);
  EXPECT_EQ(U16At(f, 32), 4);
  EXPECT_EQ(U16At(f, 34), 16);
  EXPECT_EQ(f.substr(36, 4), "data");
  EXPECT_EQ(U32At(f, 40), 1000000u);
  EXPECT_TRUE(f.compare(44, std::string::npos, Bytes(data)) == 0);
}

TEST(AudioWaveOut, EmptyRecordingIsAHeader) {
  // Both an unknown length and a declared length of zero end up as a bare 44-byte header with
  // sizes 0 and 36.
  for (int64_t declared : {int64_t{-1}, int64_t{0}}) {
    TempDir dir;
    TMemorySource source({}, 16, 2, 44100);
    source.Declared = declared;
    TWaveOut sink;
    sink.SetInput(&source);
    sink.SetFileName(dir.File("e.wav"));
    ASSERT_EQ(RunToEnd(sink), "");
    const std::string f = ReadFileBytes(dir.File("e.wav"));
    ASSERT_EQ(f.size(), 44u) << declared;
    EXPECT_EQ(U32At(f, 40), 0u);
    EXPECT_EQ(U32At(f, 4), 36u);
  }
}

TEST(AudioWaveOut, ShortKnownSizeSourceIsPaddedUnlessStopped) {
  TempDir dir;
  const auto data = Pattern(60000);
  TMemorySource source(data, 16, 2, 44100);
  // The source declares 100000 bytes but delivers 60000, so the writer pads with zeros to the
  // declared size.
  source.Declared = 100000;
  TWaveOut sink;
  sink.SetInput(&source);
  sink.SetFileName(dir.File("p.wav"));
  ASSERT_EQ(RunToEnd(sink), "");
  std::string f = ReadFileBytes(dir.File("p.wav"));
  ASSERT_EQ(f.size(), 100044u);
  EXPECT_EQ(U32At(f, 40), 100000u);
  EXPECT_EQ(U32At(f, 4), 100036u);
  EXPECT_TRUE(f.compare(44, 60000, Bytes(data)) == 0);
  // Everything after the real data up to the end of the file is zero.
  EXPECT_EQ(f.find_first_not_of('\0', 60044), std::string::npos);

  // The same kind of source stopped by the user: nothing is added, the sizes are the real ones.
  TMemorySource slow({}, 16, 2, 44100);
  // An endless source sending 4000-byte blocks with a short delay, so the run can be stopped while
  // data is still arriving.
  slow.Declared = 10000000;
  slow.Endless = true;
  slow.MaxBlock = 4000;
  slow.BlockDelayMs = 2;
  sink.SetInput(&slow);
  sink.SetFileName(dir.File("s.wav"));
  std::atomic<int> done{0};
  sink.OnDone = [&](TAuComponent*) { ++done; };
  sink.StartOutput();
  // Waits for at least five blocks so the stop happens in the middle of the run.
  ASSERT_TRUE(PumpUntil([&] { return slow.GetDelivered() >= 20000; }));
  sink.StopOutput(true);
  ASSERT_TRUE(PumpUntil([&] { return done > 0; }));
  f = ReadFileBytes(dir.File("s.wav"));
  EXPECT_LT(f.size(), 1000000u);
  // Only whole 4000-byte blocks were written after the 44-byte header, and both size fields match
  // the bytes on disk.
  EXPECT_EQ(f.size() % 4000, 44u);
  EXPECT_EQ(U32At(f, 40), f.size() - 44);
  EXPECT_EQ(U32At(f, 4), f.size() - 8);
}

TEST(AudioWaveOut, PropertyRules) {
  TWaveOut sink;
  EXPECT_EQ(sink.WavType(), wtPCM);
  EXPECT_EQ(sink.BlockSize(), 512);
  struct {
    uint16_t Value, Want;
  } blocks[] = {{510, 512}, {0, 512}, {1024, 1024}, {2, 1024}, {36, 36}};
  for (const auto& c : blocks) {
    sink.SetBlockSize(c.Value);
    EXPECT_EQ(sink.BlockSize(), c.Want) << c.Value;
  }
  struct {
    TWavType Value, Want;
  } types[] = {{wtMSADPCM, wtPCM},
               {wtDVIADPCM, wtDVIADPCM},
               {wtACM, wtDVIADPCM},
               {wtUnsupported, wtDVIADPCM},
               {wtPCM, wtPCM}};
  for (const auto& c : types) {
    sink.SetWavType(c.Value);
    EXPECT_EQ(sink.WavType(), c.Want) << int(c.Value);
  }
  sink.SetFileMode(foAppend);
  EXPECT_EQ(sink.FileMode(), foAppend);

  // Not while running.
  TMemorySource source({}, 16, 2, 44100);
  source.Endless = true;
  source.BlockDelayMs = 1;
  TempDir dir;
  sink.SetFileMode(foRewrite);
  sink.SetFileName(dir.File("r.wav"));
  sink.SetInput(&source);
  sink.StartOutput();
  // The setters are called only once the sink reports that it is running.
  ASSERT_TRUE(PumpUntil([&] { return sink.IsRunning(); }));
  sink.SetWavType(wtDVIADPCM);
  sink.SetBlockSize(256);
  // Both values are still the ones set before the start.
  EXPECT_EQ(sink.WavType(), wtPCM);
  EXPECT_EQ(sink.BlockSize(), 36);
  sink.StopOutput(false);
}

TEST(AudioWaveOut, RefusedRunsReportTheirMessage) {
  TempDir dir;
  // Sources that differ from the first one in bit depth, sample rate or channel count, each
  // feeding a case that has to be refused.
  TMemorySource source16(Pattern(4000), 16, 2, 44100);
  TMemorySource source8(Pattern(4000), 8, 1, 8000);
  TMemorySource source22k(Pattern(4000), 16, 2, 22050);
  TMemorySource source4ch(Pattern(4000), 16, 4, 44100);

  // A PCM file to append to, and one in a format we cannot append to (float).
  const std::string pcm = dir.File("pcm.wav");
  {
    TWaveOut w;
    w.SetInput(&source16);
    w.SetFileName(pcm);
    ASSERT_EQ(RunToEnd(w), "");
  }
  const std::string pcmBefore = ReadFileBytes(pcm);
  std::string floatWav = pcmBefore;
  // Offset 20 holds the format tag, as the header checks above show; 3 marks the file as float
  // samples.
  floatWav[20] = 3;
  WriteFileBytes(dir.File("float.wav"), floatWav);
  WriteFileBytes(dir.File("junk.wav"), std::string(100, 'x'));
  // An IMA ADPCM file whose block size cannot hold a block of its channels.
  {
    TWaveOut w;
    w.SetInput(&source16);
    w.SetWavType(wtDVIADPCM);
    w.SetFileName(dir.File("adpcm.wav"));
    ASSERT_EQ(RunToEnd(w), "");
    std::string bad = ReadFileBytes(dir.File("adpcm.wav"));
    // Offset 32 holds block align; 6 bytes cannot hold two 4-byte IMA channel headers.
    bad[32] = 6;
    bad[33] = 0;
    WriteFileBytes(dir.File("badblock.wav"), bad);
  }

  struct Case {
    TAuInput* Source;
    std::string File;
    TWavType Type;
    TFileOutputMode Mode;
    std::string Want;
  } cases[] = {
      {&source16, "", wtPCM, foRewrite, "File name is not assigned."},
      {&source8, dir.File("8.wav"), wtDVIADPCM, foRewrite, "Cannot encode 8 bit sound into ADPCM."},
      {&source22k, pcm, wtPCM, foAppend, "Cannot append data in different audio format."},
      {&source16, dir.File("float.wav"), wtPCM, foAppend, "Cannot append data to this .wav file."},
      {&source16, dir.File("junk.wav"), wtPCM, foAppend, "Cannot append data to this .wav file."},
      {&source16, dir.File("badblock.wav"), wtPCM, foAppend,
       "Cannot append data to this .wav file."},
      {&source16, dir.File("no/such/dir.wav"), wtPCM, foRewrite,
       "Cannot create file " + dir.File("no/such/dir.wav")},
      {&source4ch, dir.File("4.wav"), wtDVIADPCM, foRewrite,
       "Cannot encode this sound format into ADPCM."},
  };
  // Each case is a new sink that has to fail with exactly one thread exception and the message
  // given for the case.
  for (const auto& c : cases) {
    TWaveOut w;
    w.SetInput(c.Source);
    w.SetFileName(c.File);
    w.SetWavType(c.Type);
    w.SetFileMode(c.Mode);
    std::atomic<int> exceptions{0};
    w.OnThreadException = [&](TAuComponent*) { ++exceptions; };
    EXPECT_EQ(RunToEnd(w), c.Want) << c.File;
    EXPECT_EQ(exceptions.load(), 1);
    EXPECT_EQ(w.BlockSize(), 512);  // a refused file leaves the property alone
  }
  // The refused append left the file as it was, and the file is not held open.
  EXPECT_EQ(ReadFileBytes(pcm), pcmBefore);
  // Opening with exclusive sharing succeeds only when no handle to the file is still open.
  TAuFileStream again(pcm, TAuFileStream::fmOpenReadWrite | TAuFileStream::fmShareExclusive);
}

TEST(AudioWaveOut, AppendingContinuesTheDataChunk) {
  TempDir dir;
  const auto a = Pattern(40000);
  const auto b = test::Sine16(3000, 2, 44100);
  TMemorySource first(a, 16, 2, 44100);
  TMemorySource second(b, 16, 2, 44100);
  const std::string file = dir.File("a.wav");
  TWaveOut sink;
  sink.SetFileName(file);
  // Append on a missing file creates it, and the second run then appends to that file.
  sink.SetFileMode(foAppend);  // on a file that does not exist: a new file
  sink.SetInput(&first);
  ASSERT_EQ(RunToEnd(sink), "");
  sink.SetInput(&second);
  ASSERT_EQ(RunToEnd(sink), "");
  const std::string f = ReadFileBytes(file);
  ASSERT_EQ(f.size(), 44 + a.size() + b.size());
  // The data size covers both runs together, and the RIFF size is recalculated from the new file
  // length.
  EXPECT_EQ(U32At(f, 40), a.size() + b.size());
  EXPECT_EQ(U32At(f, 4), f.size() - 8);
  EXPECT_EQ(f.substr(44), Bytes(a) + Bytes(b));
}

// A header with junk before "RIFF", lower-case tags and a chunk before "fmt ".
std::string OddHeader(const std::string& junk, const std::string& data) {
  // Numbers are written in host byte order.
  auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [](uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
  std::string h = junk + "riff" + u32(0) + "wave";
  // LIST body of 6 bytes; even, so no pad byte follows it.
  h += "LIST" + u32(6) + "abcdef";
  h += "FMT " + u32(16) + u16(1) + u16(1) + u32(8000) + u32(16000) + u16(2) + u16(16);
  h += "dAtA" + u32(static_cast<uint32_t>(data.size())) + data;
  return h;
}

TEST(AudioWaveOut, AppendingFindsOddlyWrittenHeaders) {
  TempDir dir;
  const std::string file = dir.File("odd.wav");
  const std::string junk = "junk!";
  const std::string old = Bytes(Pattern(1000));
  WriteFileBytes(file, OddHeader(junk, old));
  const auto more = Pattern(2000);
  TMemorySource source(more, 16, 1, 8000);
  TWaveOut sink;
  sink.SetFileName(file);
  sink.SetFileMode(foAppend);
  sink.SetInput(&source);
  ASSERT_EQ(RunToEnd(sink), "");
  const std::string f = ReadFileBytes(file);
  // Junk, then 12 bytes of RIFF header, 14 of LIST, 24 of fmt and 8 of data chunk header; the data
  // starts right after that.
  const size_t header = junk.size() + 12 + 14 + 24 + 8;
  ASSERT_EQ(f.size(), header + 3000);
  EXPECT_EQ(f.substr(0, junk.size() + 4), junk + "riff");  // the junk stays as it was
  // The RIFF size is counted from the tag after the junk, not from the start of the file.
  EXPECT_EQ(U32At(f, junk.size() + 4), f.size() - junk.size() - 8);
  EXPECT_EQ(U32At(f, header - 4), 3000u);
  EXPECT_EQ(f.substr(header), old + Bytes(more));
}

// One sox round trip: encoding, channels, sample rate and block size.
struct SoxCase {
  TWavType Type;
  int Channels;
  int Rate;
  uint16_t BlockSize;
};

TEST(AudioWaveOut, SoxReadsWhatWeWrite) {
  if (!test::HaveProgram("sox")) GTEST_SKIP() << "sox is not installed";
  const SoxCase cases[] = {
      {wtPCM, 1, 8000, 512},       {wtPCM, 2, 44100, 512},       {wtDVIADPCM, 1, 22050, 512},
      {wtDVIADPCM, 2, 44100, 512}, {wtDVIADPCM, 2, 48000, 1024}, {wtDVIADPCM, 1, 8000, 256},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << int(c.Type) << " ch " << c.Channels << " rate "
                                    << c.Rate << " block " << c.BlockSize);
    TempDir dir;
    // Half a second plus 123 frames, so IMA output does not end on a block boundary.
    const int frames = c.Rate / 2 + 123;
    const auto pcm = test::Sine16(frames, c.Channels, c.Rate, 440.0);
    TMemorySource source(pcm, 16, c.Channels, c.Rate);
    TWaveOut sink;
    sink.SetWavType(c.Type);
    sink.SetBlockSize(c.BlockSize);
    sink.SetInput(&source);
    const std::string file = dir.File("s.wav");
    sink.SetFileName(file);
    ASSERT_EQ(RunToEnd(sink), "");

    // Reads one field through sox --i and keeps only its first line.
    auto info = [&](const char* what) {
      auto r = test::RunProcess({"sox", "--i", what, file});
      EXPECT_EQ(r.ExitCode, 0) << r.Err;
      return r.Out.substr(0, r.Out.find('\n'));
    };
    EXPECT_EQ(info("-r"), std::to_string(c.Rate));
    EXPECT_EQ(info("-c"), std::to_string(c.Channels));
    EXPECT_EQ(info("-e"), c.Type == wtPCM ? "Signed Integer PCM" : "IMA ADPCM");

    // Decode with sox and compare with what went in.
    auto r = test::RunProcess(
        {"sox", "-V1", file, "-t", "raw", "-e", "signed", "-b", "16", dir.File("d.raw")});
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    const std::string raw = ReadFileBytes(dir.File("d.raw"));
    const size_t inSamples = pcm.size() / 2;
    const size_t outSamples = raw.size() / 2;
    if (c.Type == wtPCM) {
      // PCM has to come back byte for byte.
      EXPECT_EQ(raw, Bytes(pcm));
      continue;
    }
    // ADPCM: whole blocks, so up to one block of silence more; the sound close to the input.
    const size_t perBlock =
        static_cast<size_t>((2 / c.Channels) * (c.BlockSize - 4 * c.Channels) + 1);
    EXPECT_GE(outSamples, inSamples);
    EXPECT_LE(outSamples, inSamples + perBlock * c.Channels);
    double signal = 0, noise = 0;
    for (size_t i = 0; i < inSamples; ++i) {
      int16_t a, b;
      std::memcpy(&a, pcm.data() + 2 * i, 2);
      std::memcpy(&b, raw.data() + 2 * i, 2);
      signal += double(a) * a;
      noise += double(a - b) * (a - b);
    }
    // The noise is floored at 1 so a perfect decode does not divide by zero.
    const double snr = 10 * std::log10(signal / std::max(noise, 1.0));
    EXPECT_GT(snr, 25.0);
  }
}

TEST(AudioWaveOut, AdpcmAppendUpdatesFactAndData) {
  if (!test::HaveProgram("sox")) GTEST_SKIP() << "sox is not installed";
  TempDir dir;
  const std::string file = dir.File("a.wav");
  const auto a = test::Sine16(5000, 1, 22050);
  const auto b = test::Sine16(7000, 1, 22050, 880.0);
  TMemorySource first(a, 16, 1, 22050);
  TMemorySource second(b, 16, 1, 22050);
  TWaveOut sink;
  sink.SetWavType(wtDVIADPCM);
  sink.SetFileName(file);
  sink.SetInput(&first);
  ASSERT_EQ(RunToEnd(sink), "");
  // The type passed in is overridden by the IMA type of the file being appended to.
  sink.SetWavType(wtPCM);  // the existing file's type wins when appending
  sink.SetFileMode(foAppend);
  sink.SetInput(&second);
  ASSERT_EQ(RunToEnd(sink), "");
  EXPECT_EQ(sink.WavType(), wtDVIADPCM);
  const std::string f = ReadFileBytes(file);
  // The IMA header with a fact chunk takes 60 bytes; the fact value is at 48 and the data size at
  // 56.
  const uint32_t blocks = static_cast<uint32_t>((f.size() - 60) / 512);
  EXPECT_EQ((f.size() - 60) % 512, 0u);
  // 5000 frames take 5 blocks of 1017 and 7000 frames take 7, for 12 blocks.
  EXPECT_EQ(blocks, (5000 + 1016) / 1017 + (7000 + 1016) / 1017);
  EXPECT_EQ(U32At(f, 56), blocks * 512);
  // The first run's blocks decode whole (padding included), then the second run's frames.
  const uint32_t frames = (5000 + 1016) / 1017 * 1017 + 7000;
  EXPECT_EQ(U32At(f, 48), frames);
  EXPECT_EQ(U32At(f, 4), f.size() - 8);
  auto r = test::RunProcess({"sox", "--i", "-s", file});
  EXPECT_EQ(r.ExitCode, 0) << r.Err;
  // sox counts 12 × 1017 = 12204 samples.
  EXPECT_EQ(std::stoul(r.Out), blocks * 1017);  // sox decodes whole blocks, whatever the fact says
}

// Runs a PCM recording in a child process whose files may not grow past Limit bytes.
// Exit code: 0 when the run failed with a message, 1 otherwise.
int RecordWithFileLimit(const std::string& file, rlim_t limit) {
  // The limit is set in a child process so that lowering RLIMIT_FSIZE does not affect the test
  // runner.
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
    rlimit rl{limit, limit};
    // Soft and hard limits are equal, so the child cannot raise them again.
    setrlimit(RLIMIT_FSIZE, &rl);
    int code = 1;
    {
      TMemorySource source(Pattern(400000), 16, 2, 44100);
      source.Declared = -1;
      // 10002 is not a multiple of the 4-byte frame, so the limit can be reached partway through a
      // frame.
      source.MaxBlock = 10002;  // not a whole number of frames per write
      TWaveOut sink;
      sink.SetInput(&source);
      sink.SetFileName(file);
      std::atomic<int> done{0}, exceptions{0};
      sink.OnDone = [&](TAuComponent*) { ++done; };
      sink.OnThreadException = [&](TAuComponent*) { ++exceptions; };
      sink.StartOutput();
      // Success requires the run to finish, exactly one exception, and a failure text that starts
      // with the write error for this file.
      if (PumpUntil([&] { return done > 0; }, 10s) && exceptions == 1 &&
          sink.GetFailureText().rfind("Cannot write file " + file, 0) == 0)
        code = 0;
    }
    // _exit ends the child without running the parent's test teardown a second time.
    _exit(code);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal reports 100 plus the signal number, which cannot be confused with 0
  // or 1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST(AudioWaveOut, FullDiskEndsTheRunWithAValidHeader) {
  TempDir dir;
  const std::string file = dir.File("full.wav");
  ASSERT_EQ(RecordWithFileLimit(file, 100001), 0);
  const std::string f = ReadFileBytes(file);
  // What fitted stays, cut to whole frames, with sizes that say so.
  EXPECT_EQ(f.size(), 44 + (100001 - 44) / 4 * 4);
  EXPECT_EQ(U32At(f, 40), f.size() - 44);
  EXPECT_EQ(U32At(f, 4), f.size() - 8);
  // The frames kept are the first bytes of the pattern, with no gap or reordering.
  EXPECT_TRUE(f.compare(44, std::string::npos, Bytes(Pattern(400000)), 0, f.size() - 44) == 0);
  if (test::HaveProgram("sox")) {
    auto r = test::RunProcess({"sox", "--i", "-s", file});
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    // 24989 samples per channel, matching the frames kept.
    EXPECT_EQ(std::stoul(r.Out), (f.size() - 44) / 4);
  }
}

TEST(AudioWaveOut, WritesToAnAttachedStream) {
  TMemorySource source(Pattern(3000), 16, 1, 8000);
  TAuMemoryStream stream;
  TWaveOut sink;
  // An attached stream is used in place of a file name.
  sink.AttachSinkStream(&stream);
  sink.SetInput(&source);
  ASSERT_EQ(RunToEnd(sink), "");
  // 3000 bytes of data plus the 44-byte header.
  ASSERT_EQ(stream.Bytes().size(), 3044u);
  // The stream stays attached for the next run.
  source.Declared = 3000;
  // The stream is emptied and rewound by hand before the second run.
  stream.SetSize(0);
  stream.SetPosition(0);
  ASSERT_EQ(RunToEnd(sink), "");
  EXPECT_EQ(stream.Bytes().size(), 3044u);
}

}  // namespace
}  // namespace qc
