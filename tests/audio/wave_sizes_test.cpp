// WAV sizes and formats taken from what files hold: data chunks declared larger than the file
// or of size 0, size fields that must not wrap, whole frames when a recording is stopped, the
// IMA ADPCM writer's exact frame count, and the extensible format tag.

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/au_test_source.h"
#include "audio/wave_in.h"
#include "audio/wave_out.h"
#include "support/temp_dir.h"
#include "wave_in_support.h"

namespace qc {
namespace {

using test::Chunk;
using test::Drain;
using test::Le16;
using test::Le32;
using test::Riff;
using test::RunToEnd;
using test::TempDir;
using test::TMemorySource;
using test::TMemoryWave;
using test::U32At;

// gtest takes ownership of the environment; the pointer is kept in a constant only so that
// registration happens during static initialisation, before any test runs.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new test::MainThreadEnvironment);

std::string Pattern(std::size_t n, uint32_t seed = 1) {
  std::string s(n, '\0');
  // Each byte is (i * 131 + seed * 7) ^ (i >> 7), truncated to 8 bits. For seed 1, byte 0 is 7 and
  // byte 1 is 138, so neighbouring bytes differ and a shifted or truncated read shows up.
  // Different seeds keep cases from sharing content.
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 7) ^ (i >> 7));
  return s;
}

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// 0 while the file does not exist yet.
uint64_t FileSize(const std::string& name) {
  std::error_code error;
  const auto size = std::filesystem::file_size(name, error);
  // Reporting a missing file as size 0 lets the polling predicates below simply wait, rather than
  // having to handle a filesystem error.
  return error ? 0 : size;
}

TEST(WaveSizes, DataChunkIsWhatTheFileHolds) {
  const std::string data = Pattern(1000);
  // The arguments are format tag 1, 2 channels, 8000 Hz, a 4-byte block align and 16 bits, so the
  // 1000 data bytes are exactly 250 frames.
  const std::string fmt = Chunk("fmt ", test::FmtBody(1, 2, 8000, 4, 16));
  // The LIST chunk holds an INFO list with one 6-byte ISFT entry. The size-0 case needs a real
  // chunk after the data to prove the reader stops there.
  const std::string list = Chunk("LIST", "INFOISFT" + Le32(6) + "qctest");
  struct Case {
    const char* Name;
    std::string File;
    std::string Want;
  } cases[] = {
      {"all ones (killed recording, pipe writer)", Riff(fmt + "data" + Le32(0xFFFFFFFF) + data),
       data},
      {"larger than the file", Riff(fmt + "data" + Le32(0x7FFFFFF0) + data), data},
      {"larger, torn frame at the end", Riff(fmt + "data" + Le32(0x10000) + data + "ab"), data},
      {"smaller than the file", Riff(fmt + "data" + Le32(500) + data), data.substr(0, 500)},
      {"size 0, then other chunks", Riff(fmt + "data" + Le32(0) + list + Chunk("JUNK", data)), ""},
  };
  // Every case expects wtPCM. The reported total and the drained bytes must both equal the bytes
  // the file really holds, never the declared size. In the torn case the declared 0x10000 covers
  // 1002 bytes, and the 2 trailing bytes are not a whole 4-byte frame, so only 1000 bytes come
  // out.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TMemoryWave w(c.File);
    EXPECT_EQ(w.In.GetFileType(), wtPCM);
    EXPECT_EQ(w.In.GetTotalBytes(), static_cast<int64_t>(c.Want.size()));
    EXPECT_EQ(Drain(w.In), Bytes(c.Want));
  }
}

TEST(WaveSizes, AdpcmStopsAtTheEndOfItsDataChunk) {
  // One IMA block of 256 bytes (505 mono frames) followed by a LIST chunk; without a fact count
  // (0) the frames come from the data chunk, never from the LIST chunk after it.
  const std::string block =
      Le16(1000) + std::string(1, '\0') + std::string(1, '\0') + Pattern(252, 3);
  const std::string head = test::ImaFmt(1, 8000, 256, 505);
  const std::string list = Chunk("LIST", Pattern(600, 5));
  // A fact count of 0 and one far beyond the block both must yield 505 frames. Either way the data
  // chunk's size is the limit.
  for (uint32_t fact : {0u, 1000000u}) {
    SCOPED_TRACE(fact);
    TMemoryWave w(Riff(head + Chunk("fact", Le32(fact)) + Chunk("data", block) + list));
    EXPECT_EQ(w.In.GetFileType(), wtDVIADPCM);
    EXPECT_EQ(w.In.GetTotalBytes(), 505 * 2);
    EXPECT_EQ(Drain(w.In).size(), 505u * 2);
  }
}

// A 4 KB file whose header claims 16 MiB converts to what it holds, with true sizes.
TEST(WaveSizes, ConvertingAnOverstatedFileWritesWhatIsThere) {
  TempDir dir;
  const std::string data = Pattern(4000);
  // The header declares 0x01000000 data bytes, 16 MiB, while only 4000 follow.
  test::WriteFileBytes(dir.File("in.wav"), Riff(Chunk("fmt ", test::FmtBody(1, 1, 8000, 2, 16)) +
                                                "data" + Le32(0x01000000) + data));
  TWaveIn source;
  source.SetFileName(dir.File("in.wav"));
  TWaveOut sink;
  sink.SetInput(&source);
  sink.SetFileName(dir.File("out.wav"));
  ASSERT_EQ(RunToEnd(sink), "");
  const std::string f = test::ReadFileBytes(dir.File("out.wav"));
  // The output is a 44-byte header plus the 4000 bytes. Offset 40 is the data chunk's size, and
  // offset 4 is the RIFF size: 4044 - 8 = 4036.
  ASSERT_EQ(f.size(), 4044u);
  EXPECT_EQ(U32At(f, 40), 4000u);
  EXPECT_EQ(U32At(f, 4), 4036u);
  EXPECT_EQ(f.substr(44), data);
}

// The header written at the start of a run (what a killed recording keeps) holds the largest
// values for a size beyond 32 bits, never a wrapped one.
TEST(WaveSizes, HeaderFieldsNeverWrap) {
  TempDir dir;
  TMemorySource source({}, 16, 2, 44100);
  // The declared size is 0xFFFFFFF0 bytes. Adding the 36 header bytes counted by the RIFF size
  // would give 0x100000014, which would wrap to 0x14 in 32 bits. The RIFF field must therefore
  // hold 0xFFFFFFFF instead.
  source.Declared = 0xFFFFFFF0;
  source.Endless = true;
  source.MaxBlock = 4000;
  source.BlockDelayMs = 2;
  TWaveOut sink;
  sink.SetInput(&source);
  sink.SetFileName(dir.File("big.wav"));
  sink.StartOutput();
  // Waiting for more than 44 bytes means the header has been written and data is flowing. The
  // header is read before the stop, which rewrites the sizes.
  ASSERT_TRUE(test::PumpUntil([&] { return FileSize(dir.File("big.wav")) > 44; }));
  const std::string head = test::ReadFileBytes(dir.File("big.wav")).substr(0, 44);
  sink.StopOutput(false);
  EXPECT_EQ(U32At(head, 40), 0xFFFFFFF0u);
  EXPECT_EQ(U32At(head, 4), 0xFFFFFFFFu);
  // Stopped: the real sizes, nothing padded.
  const std::string f = test::ReadFileBytes(dir.File("big.wav"));
  // This bound only checks that the file was not padded toward the declared size. The two sizes
  // after it must then match the real length.
  EXPECT_LT(f.size(), 100000000u);
  EXPECT_EQ(U32At(f, 40), f.size() - 44);
  EXPECT_EQ(U32At(f, 4), f.size() - 8);
}

// A source that hands out exactly what is asked (as a capture device does): a 24-bit stereo
// recording stopped at any step ends on a whole frame.
TEST(WaveSizes, StoppedRecordingEndsOnAWholeFrame) {
  for (uint32_t channels : {1u, 2u}) {
    SCOPED_TRACE(channels);
    TempDir dir;
    TMemorySource source({}, 24, channels, 48000);
    source.Declared = -1;
    source.Endless = true;
    source.MaxBlock = 1 << 20;
    source.BlockDelayMs = 1;
    TWaveOut sink;
    sink.SetInput(&source);
    sink.SetFileName(dir.File("s.wav"));
    sink.StartOutput();
    // The recording is stopped at an arbitrary point once 100000 bytes exist, so the stop can land
    // in the middle of a source block.
    ASSERT_TRUE(test::PumpUntil([&] { return FileSize(dir.File("s.wav")) > 100000; }));
    sink.StopOutput(false);
    const std::string f = test::ReadFileBytes(dir.File("s.wav"));
    EXPECT_EQ(U32At(f, 40), f.size() - 44);
    // A 24-bit sample takes 3 bytes, so a frame is 3 bytes in mono and 6 in stereo. The data
    // length must be a multiple of that.
    EXPECT_EQ((f.size() - 44) % (3 * channels), 0u);
  }
}

TEST(WaveSizes, AdpcmFactIsTheSourcesFrameCount) {
  // 17133 ends in a partial block, 3051 fills exactly 3 blocks of 1017 frames, and 1 is a single
  // frame.
  for (int frames : {17133, 1017 * 3, 1}) {
    SCOPED_TRACE(frames);
    TempDir dir;
    TMemorySource source(test::Sine16(frames, 1, 22050), 16, 1, 22050);
    TWaveOut sink;
    sink.SetWavType(wtDVIADPCM);
    sink.SetInput(&source);
    sink.SetFileName(dir.File("a.wav"));
    ASSERT_EQ(RunToEnd(sink), "");
    const std::string f = test::ReadFileBytes(dir.File("a.wav"));
    // The header is 60 bytes: RIFF 12, fmt chunk 28 (a 20-byte body), fact 12 and data header 8.
    // The fact value therefore sits at offset 48.
    EXPECT_EQ(U32At(f, 48), static_cast<uint32_t>(frames));
    // A 512-byte mono block holds 1 header frame plus 508 * 2 nibble frames, 1017 in all. The data
    // is the ceiling of frames / 1017 blocks: 17133 gives 17 blocks (8704 bytes), 3051 gives 3 and
    // 1 gives 1.
    EXPECT_EQ(f.size() - 60, static_cast<std::size_t>((frames + 1016) / 1017 * 512));
    // Read back: exactly that many frames.
    TWaveIn back;
    back.SetFileName(dir.File("a.wav"));
    // The padding in the last block must not be read back; the fact count limits the output to 2
    // bytes per frame.
    EXPECT_EQ(Drain(back).size(), static_cast<std::size_t>(frames) * 2);
  }
}

TEST(WaveSizes, AdpcmRefusalNamesTheRealDepth) {
  for (uint32_t bits : {8u, 24u, 32u}) {
    TempDir dir;
    // 100 samples' worth of zero bytes at each depth, for example 800 bytes at 8 bits. The refusal
    // must come from the depth alone.
    TMemorySource source(std::vector<uint8_t>(bits * 100, 0), bits, 1, 8000);
    TWaveOut sink;
    sink.SetWavType(wtDVIADPCM);
    sink.SetInput(&source);
    sink.SetFileName(dir.File("a.wav"));
    EXPECT_EQ(RunToEnd(sink), "Cannot encode " + std::to_string(bits) + " bit sound into ADPCM.");
  }
}

// ---------------------------------------------------------------------------------------------
// WAVE_FORMAT_EXTENSIBLE

const std::string kGuidTail("\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 12);

// cbSize 22 is followed by the valid bits, a channel mask (0x3F for 6 channels, otherwise 3), and
// the sub-format code as the GUID's first four bytes, then the 12-byte tail.
std::string ExtensibleFmt(uint16_t channels, uint32_t rate, uint16_t bits, uint16_t validBits,
                          uint32_t subFormat, const std::string& guidTail = kGuidTail) {
  // The block align is derived, so for 6 channels of 24 bits it is 6 * 24 / 8 = 18.
  const auto align = static_cast<uint16_t>(channels * bits / 8);
  return Chunk("fmt ", test::FmtBody(0xFFFE, channels, rate, align, bits) + Le16(22) +
                           Le16(validBits) + Le32(channels == 6 ? 0x3F : 3) + Le32(subFormat) +
                           guidTail);
}

TEST(WaveExtensible, PcmReadsAsThePlainTag) {
  struct Case {
    uint16_t Channels, Bits, ValidBits;
  } cases[] = {{2, 16, 16}, {2, 24, 24}, {1, 32, 32}, {2, 32, 24}, {6, 24, 24}, {1, 8, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Channels) + "ch " + std::to_string(c.Bits) + "/" +
                 std::to_string(c.ValidBits));
    // 300 frames of channels * bits / 8 bytes each, seeded by the depth. The {2, 32, 24} case
    // shows that valid bits below the container still read as plain 32-bit PCM.
    const std::string data =
        Pattern(static_cast<std::size_t>(c.Channels) * c.Bits / 8 * 300, c.Bits);
    TMemoryWave w(
        Riff(ExtensibleFmt(c.Channels, 48000, c.Bits, c.ValidBits, 1) + Chunk("data", data)));
    EXPECT_EQ(w.In.GetFileType(), wtPCM);
    EXPECT_EQ(w.In.InChannels(), c.Channels);
    EXPECT_EQ(w.In.InBitsPerSample(), c.Bits);
    EXPECT_EQ(w.In.InSampleRate(), 48000u);
    EXPECT_EQ(Drain(w.In), Bytes(data));
  }
}

TEST(WaveExtensible, FloatIsConvertedTo32BitIntegers) {
  const float f32[] = {0.0f, 0.5f, -0.5f, -1.0f, 1.0f, 2.0f, -3.0f, 0.25f, 1.0f / 8388608.0f};
  // The scale is 2^31: 0.5 gives 0x40000000, and 1 / 8388608 (2^-23) gives 2^8 = 256. Values at or
  // beyond 1.0 or -1.0 saturate to INT32_MAX or INT32_MIN.
  const int32_t want[] = {0,         0x40000000, -0x40000000, INT32_MIN, INT32_MAX,
                          INT32_MAX, INT32_MIN,  0x20000000,  256};
  std::string data32(sizeof f32, '\0'), data64;
  std::memcpy(data32.data(), f32, sizeof f32);
  for (float f : f32) {
    const double d = f;
    data64.append(reinterpret_cast<const char*>(&d), sizeof d);
  }
  for (const auto& [bits, data] : {std::pair<uint16_t, std::string>{32, data32}, {64, data64}}) {
    SCOPED_TRACE(bits);
    TMemoryWave w(Riff(ExtensibleFmt(1, 44100, bits, bits, 3) + Chunk("fact", Le32(9)) +
                       Chunk("data", data)));
    // Both 32-bit and 64-bit floats come out as 32-bit integers, so the total is 9 * 4 = 36 bytes,
    // even though the 64-bit data chunk holds 72.
    EXPECT_EQ(w.In.InBitsPerSample(), 32u);
    EXPECT_EQ(w.In.GetTotalBytes(), 36);
    const std::vector<uint8_t> out = Drain(w.In);
    ASSERT_EQ(out.size(), sizeof want);
    std::vector<int32_t> got(9);
    std::memcpy(got.data(), out.data(), out.size());
    EXPECT_EQ(got, std::vector<int32_t>(std::begin(want), std::end(want)));
  }
}

TEST(WaveExtensible, WhatCannotBeDecodedIsStillRefused) {
  const std::string data = Pattern(1200);
  std::string otherGuid = kGuidTail;
  // This tail differs from kGuidTail only in its last byte.
  otherGuid[11] = 0x72;
  struct Case {
    const char* Name;
    std::string Fmt;
  } cases[] = {
      {"ADPCM sub-format", ExtensibleFmt(2, 8000, 16, 16, 2)},
      {"foreign GUID", ExtensibleFmt(2, 8000, 16, 16, 1, otherGuid)},
      {"valid bits above the container", ExtensibleFmt(2, 8000, 16, 20, 1)},
      {"12-bit container", ExtensibleFmt(2, 8000, 12, 12, 1)},
      {"16-bit float", ExtensibleFmt(2, 8000, 16, 16, 3)},
      {"no extension", Chunk("fmt ", test::FmtBody(0xFFFE, 2, 8000, 4, 16) + Le16(0))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TMemoryWave w(Riff(c.Fmt + Chunk("data", data)));
    // Each case must be reported as unsupported and yield no data at all, rather than being
    // decoded as something else.
    EXPECT_EQ(w.In.GetFileType(), wtUnsupported);
    EXPECT_TRUE(Drain(w.In).empty());
  }
}

}  // namespace
}  // namespace qc
