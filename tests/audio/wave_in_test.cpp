// The WAV reader on files built byte by byte: PCM delivery, header variants, hostile headers,
// the ADPCM block decoders against hand-worked values, positioning, end sample and looping.

#include <gtest/gtest.h>

#include <random>

#include "audio/adpcm_decode.h"
#include "audio/wave_header_scan.h"
#include "audio/wave_in.h"
#include "support/temp_dir.h"
#include "wave_in_support.h"

namespace qc {
namespace {

using test::Chunk;
using test::Drain;
using test::Le16;
using test::Le32;
using test::Riff;
using test::TMemoryWave;

// Copies the string's characters byte for byte, so a test can compare what it wrote with what the
// reader handed out as a byte vector.
std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Gives the same bytes for the same seed, so a case can build one file twice and compare two reads
// of it.
std::string Pattern(std::size_t n, uint32_t seed = 1) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  // Only the low eight bits of each generator output are kept, so the bytes cover the full range
  // and are not limited to printable text.
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

// ---------------------------------------------------------------------------------------------
// Block decoders, worked out by hand from the IMA and Microsoft ADPCM rules.

TEST(WaveInAdpcmKernel, ImaMonoStepsAndIndexChanges) {
  // Predictor 1000, index 0; codes 4, 7, 12, 9 (low nibble first).
  const uint8_t block[] = {0xE8, 0x03, 0, 0, 0x74, 0x9C};
  // A mono IMA block has a four-byte header that carries the first sample, and each further byte
  // carries two samples: 6 bytes give 1 + 2 * 2 = 5 frames.
  ASSERT_EQ(ImaBlockFrames(sizeof block, 1), 5u);
  int16_t out[5];
  // The frame count is passed in as well as the byte count, so a caller can stop short of the
  // block's capacity; here the two agree.
  DecodeImaAdpcmBlock(block, sizeof block, 1, 5, out);
  // 4: +7 (index 2, step 9); 7: +1+9+4+2 (index 10, step 19); 12: -(2+19) (index 12, step 23);
  // 9: -(2+5).
  const int16_t expected[5] = {1000, 1007, 1023, 1002, 995};
  // Comparing as vectors prints every sample on a mismatch, not just the first one that differs.
  EXPECT_EQ(std::vector<int16_t>(out, out + 5), std::vector<int16_t>(expected, expected + 5));
}

// Checks that stereo IMA codes come in four-byte groups per channel and are interleaved into L, R
// pairs on output.
TEST(WaveInAdpcmKernel, ImaStereoGroupsAndClamps) {
  // Left: 4 code bytes of 1s, right: 4 of 9s; each code moves by step/4 = 1 at step 7.
  const uint8_t block[] = {0, 0, 0, 0, 0, 0, 0, 0, 0x11, 0x11, 0x11, 0x11, 0x99, 0x99, 0x99, 0x99};
  // Two four-byte headers leave 8 code bytes, 4 per channel, giving 8 nibbles plus the header
  // sample: 9 frames.
  ASSERT_EQ(ImaBlockFrames(sizeof block, 2), 9u);
  int16_t out[18];
  DecodeImaAdpcmBlock(block, sizeof block, 2, 9, out);
  // Even output slots hold the left channel and odd slots hold the right, so frame i is at 2 * i
  // and 2 * i + 1.
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(out[2 * i], i);
    EXPECT_EQ(out[2 * i + 1], -i);
  }
  // A stored step index above 88 counts as 88; samples stop at +-32767.
  const uint8_t loud[] = {0, 0, 200, 0, 0x77, 0xFF, 0xFF, 0xFF};
  int16_t up[9];
  DecodeImaAdpcmBlock(loud, sizeof loud, 1, 9, up);
  // After the first code the predictor has already reached the ceiling, and the next code keeps it
  // there instead of letting it wrap.
  EXPECT_EQ(up[1], 32767);
  EXPECT_EQ(up[2], 32767);
  // The lower bound checked here is -32767, not -32768.
  EXPECT_EQ(up[8], -32767);
  // Torn stereo groups: only frames with samples of both channels count.
  EXPECT_EQ(ImaBlockFrames(8 + 6, 2), 1u + 4u);
  // Seven bytes cannot hold the two four-byte stereo headers, so the block yields no frames at all
  // and not a partial one.
  EXPECT_EQ(ImaBlockFrames(7, 2), 0u);
}

// The second coefficient pair is negative, so its prediction is below zero and shows which way the
// division rounds.
TEST(WaveInAdpcmKernel, MsPredictionRoundsTowardZero) {
  const std::vector<TMsAdpcmCoefficient> coefs = {{256, 0}, {460, -208}};
  // Pair 0, delta 16, sample 1 = 100, sample 2 = 50; codes 1 then -1.
  const uint8_t first[] = {0, 16, 0, 100, 0, 50, 0, 0x1F};
  int16_t out[4];
  // For a Microsoft block the coefficient table and its length are passed in, so the decoder can
  // check a stored pair index against the table.
  DecodeMsAdpcmBlock(first, sizeof first, 1, coefs.data(), coefs.size(), 4, out);
  // The two header samples come out first, in the order given by the expected vector: sample 2 and
  // then sample 1.
  EXPECT_EQ(std::vector<int16_t>(out, out + 4), (std::vector<int16_t>{50, 100, 116, 100}));
  // Pair 1, sample 1 = -1, sample 2 = 0, codes 0: -460/256 -> -1, then (-460+208)/256 -> 0.
  const uint8_t second[] = {1, 16, 0, 0xFF, 0xFF, 0, 0, 0x00};
  DecodeMsAdpcmBlock(second, sizeof second, 1, coefs.data(), coefs.size(), 4, out);
  EXPECT_EQ(std::vector<int16_t>(out, out + 4), (std::vector<int16_t>{0, -1, -1, 0}));
}

// Checks the stereo header, which stores each field for both channels side by side, and a
// predictor index past the end of the table.
TEST(WaveInAdpcmKernel, MsStereoHeaderLayoutAndSilentChannel) {
  const std::vector<TMsAdpcmCoefficient> coefs = {{256, 0}};
  // Predictors 0 (left) and 7 (right: no such pair), deltas 16 and 16, sample 1 = 10 / 20,
  // sample 2 = 5 / 6; one byte: left code 2, right code 3.
  const uint8_t block[] = {0, 7, 16, 0, 16, 0, 10, 0, 20, 0, 5, 0, 6, 0, 0x23};
  // Fourteen header bytes are followed by one code byte that holds one nibble per channel, giving
  // 2 header frames plus 1.
  ASSERT_EQ(MsBlockFrames(sizeof block, 2), 3u);
  int16_t out[6];
  DecodeMsAdpcmBlock(block, sizeof block, 2, coefs.data(), coefs.size(), 3, out);
  // The right channel, whose index has no coefficient pair, comes out as zero in every frame,
  // including its two header samples.
  EXPECT_EQ(std::vector<int16_t>(out, out + 6), (std::vector<int16_t>{5, 0, 10, 0, 42, 0}));
}

// A block of 507 bytes, mono, with every code nibble at its largest, so each step pushes the
// sample and delta as far as they can go.
TEST(WaveInAdpcmKernel, MsHostileDeltaStaysInRange) {
  // The largest delta with the largest codes would overflow 32 bits within a few samples.
  std::vector<uint8_t> block(7 + 500, 0x77);
  block[0] = 0;
  block[1] = 0xFF;
  block[2] = 0x7F;  // delta 32767
  const std::vector<TMsAdpcmCoefficient> coefs = {{256, 0}};
  // The output is sized from the block: 500 code bytes give two samples each, plus the 2 header
  // samples, for 1002 frames.
  std::vector<int16_t> out(MsBlockFrames(block.size(), 1));
  DecodeMsAdpcmBlock(block.data(), block.size(), 1, coefs.data(), coefs.size(), out.size(),
                     out.data());
  // The last sample is pinned at the ceiling, which shows both that the sample is clamped and that
  // the delta never wrapped to a negative value on the way.
  EXPECT_EQ(out.back(), 32767);
}

// ---------------------------------------------------------------------------------------------
// PCM delivery

TEST(WaveInPcm, WriterSizedFileComesOutInBlocks) {
  // A real file on disk, so the file-name path of the reader is used here and not the in-memory
  // stream helper.
  test::TempDir dir;
  const std::string data = Pattern(1000000);
  test::WriteFileBytes(dir.File("a.wav"), test::PcmWave(2, 44100, 16, data));
  TWaveIn in;
  in.SetFileName(dir.File("a.wav"));
  EXPECT_EQ(in.GetFileType(), wtPCM);
  // 44 = 12 bytes of RIFF header + 24 of fmt chunk + 8 of data chunk header.
  EXPECT_EQ(in.GetDataStart(), 44);
  EXPECT_EQ(in.GetTotalBytes(), 1000000);
  EXPECT_EQ(in.InChannels(), 2u);
  EXPECT_EQ(in.InSampleRate(), 44100u);
  EXPECT_EQ(in.InBitsPerSample(), 16u);
  std::vector<uint32_t> sizes;
  // Asks for 16384 bytes at a time and records the size of each block returned.
  const auto got = Drain(in, 16384, &sizes);
  ASSERT_EQ(got, Bytes(data));
  for (std::size_t i = 0; i + 1 < sizes.size(); ++i) EXPECT_EQ(sizes[i], 16384u);
  // 1000000 = 61 * 16384 + 576, so the last block is 576 bytes; that is a multiple of the 4-byte
  // frame, so nothing is dropped.
  EXPECT_EQ(sizes.back(), 1000000u % 16384u);
}

TEST(WaveInPcm, RequestsAreCutToWholeFrames) {
  // Stereo 16-bit gives 4-byte frames, so a request of 1001 is cut down to 1000.
  TMemoryWave w(test::PcmWave(2, 8000, 16, Pattern(4000)));
  w.In.OpenInput();
  uint8_t* buffer = nullptr;
  uint32_t n = 1001;
  w.In.NextBlock(buffer, n);
  EXPECT_EQ(n, 1000u);
  n = 3;
  w.In.NextBlock(buffer, n);
  // A request that is shorter than one frame returns zero bytes, not part of a frame.
  EXPECT_EQ(n, 0u);  // less than one frame asked for
  w.In.CloseInput();
}

TEST(WaveInPcm, HeaderOnlyFileHandsOutNothing) {
  // A data chunk of size zero: the type is still recognised, but draining returns nothing.
  TMemoryWave w(test::PcmWave(1, 8000, 16, ""));
  EXPECT_EQ(w.In.GetFileType(), wtPCM);
  EXPECT_EQ(w.In.GetTotalBytes(), 0);
  EXPECT_TRUE(Drain(w.In).empty());
}

// Files that must read as their data: header variants a writer may produce.
TEST(WaveInPcm, HeaderVariantsReadTheirData) {
  // 3000 bytes of mono 16-bit data, which is 1500 frames; every variant below must yield exactly
  // these bytes.
  const std::string data = Pattern(3000, 7);
  const std::string fmt = Chunk("fmt ", test::FmtBody(1, 1, 8000, 2, 16));
  // The LIST body is 8 + 4 + 5 = 17 bytes, so the writer adds a pad byte and the reader has to
  // skip it to find the next chunk.
  const std::string list = Chunk("LIST", "INFOISFT" + Le32(5) + "abcde");  // odd: padded
  struct Case {
    const char* Name;
    std::string File;
  } cases[] = {
      {"plain", test::PcmWave(1, 8000, 16, data)},
      {"junk before RIFF", std::string("xyz\0\0junk", 9) + test::PcmWave(1, 8000, 16, data)},
      {"lower-case tags",
       "riff" + Le32(0) + "wave" + "FMT " + fmt.substr(4) + "DATA" + Le32(3000) + data},
      {"chunks around fmt",
       Riff(Chunk("JUNK", std::string(28, 'j')) + fmt + list + Chunk("data", data))},
      {"RIFF size of whole file", "RIFF" + Le32(12345678) + "WAVE" + fmt + Chunk("data", data)},
      {"trailing chunk after data", Riff(fmt + Chunk("data", data) + Chunk("LIST", "INFOtail"))},
      {"torn last frame", Riff(fmt + "data" + Le32(3001) + data + "Z")},
  };
  // A case must come out as PCM and give exactly the pattern bytes; the torn case drops its one
  // extra byte, since 3001 bytes hold only 1500 whole frames.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TMemoryWave w(c.File);
    EXPECT_EQ(w.In.GetFileType(), wtPCM);
    EXPECT_EQ(Drain(w.In), Bytes(data));
  }
}

// Files that must hand out nothing, whatever their header claims.
TEST(WaveInHostile, UnusableHeadersHandOutNothing) {
  // 2048 bytes of data follow each header, so any case that is accepted by mistake shows up as a
  // non-empty drain.
  const std::string data = Pattern(2048, 3);
  const std::string pcmFmt = Chunk("fmt ", test::FmtBody(1, 2, 8000, 4, 16));
  const std::string fact = Chunk("fact", Le32(1000));
  struct Case {
    const char* Name;
    std::string File;
    // The "no channels" and "4 bits" cases override this default with wtPCM: the header parses,
    // but the frame size is zero.
    TWavType Type = wtUnsupported;  // PCM with a zero frame size: its start fails
  } cases[] = {
      {"empty", ""},
      {"RIFF only", "RIFF" + Le32(100)},
      {"no WAVE", "RIFF" + Le32(100) + std::string(200, 'x')},
      {"no fmt", Riff(Chunk("data", data))},
      {"fmt too short", Riff(Chunk("fmt ", std::string(8, '\1')) + Chunk("data", data))},
      {"float samples",
       Riff(Chunk("fmt ", test::FmtBody(3, 1, 8000, 4, 32)) + Chunk("data", data))},
      {"extensible",
       Riff(Chunk("fmt ", test::FmtBody(0xFFFE, 2, 8000, 4, 16) + Le16(0)) + Chunk("data", data))},
      {"fmt size past the end", Riff("fmt " + Le32(0xFFFFFFF0) + data)},
      {"skipped chunk past the end", Riff(pcmFmt + "LIST" + Le32(0x7FFFFFFF) + data)},
      {"header beyond 4096 bytes",
       Riff(Chunk("JUNK", std::string(5000, 'j')) + pcmFmt + Chunk("data", data))},
      {"junk beyond 4096 bytes", std::string(5000, 'j') + test::PcmWave(1, 8000, 16, data)},
      {"no data chunk", Riff(pcmFmt + Chunk("LIST", "INFO"))},
      {"data size cut off", Riff(pcmFmt) + "da"},
      {"no channels", Riff(Chunk("fmt ", test::FmtBody(1, 0, 8000, 0, 16)) + Chunk("data", data)),
       wtPCM},
      {"4 bits", Riff(Chunk("fmt ", test::FmtBody(1, 1, 8000, 1, 4)) + Chunk("data", data)), wtPCM},
      {"frame larger than a block",
       Riff(Chunk("fmt ", test::FmtBody(1, 65535, 8000, 0, 16)) + Chunk("data", data))},
      {"IMA 3 channels", Riff(test::ImaFmt(3, 8000, 1024, 100) + fact + Chunk("data", data))},
      {"IMA block below its headers",
       Riff(test::ImaFmt(2, 8000, 7, 1) + fact + Chunk("data", data))},
      {"IMA 0 samples per block", Riff(test::ImaFmt(1, 8000, 256, 0) + fact + Chunk("data", data))},
      {"IMA without extra bytes",
       Riff(Chunk("fmt ", test::FmtBody(0x11, 1, 8000, 256, 4)) + fact + Chunk("data", data))},
      {"IMA without fact", Riff(test::ImaFmt(1, 8000, 256, 505) + Chunk("data", data))},
      {"fact too short",
       Riff(test::ImaFmt(1, 8000, 256, 505) + Chunk("fact", "ab") + Chunk("data", data))},
      {"MS without coefficient count",
       Riff(Chunk("fmt ", test::FmtBody(2, 1, 8000, 256, 4) + Le16(2) + Le16(500)) + fact +
            Chunk("data", data))},
      {"MS block below its headers",
       Riff(test::MsFmt(2, 8000, 13, 2, 7, test::StandardMsPairs()) + fact + Chunk("data", data))},
  };
  // Every case gives an empty drain and a zero frame size, so these hostile headers cannot leave
  // channel and bit figures that would divide by zero or hand out bytes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TMemoryWave w(c.File);
    EXPECT_EQ(w.In.GetFileType(), c.Type);
    EXPECT_TRUE(Drain(w.In).empty());
    // Frame size in bytes is channels × bits / 8.
    EXPECT_EQ(w.In.InChannels() * w.In.InBitsPerSample() / 8, 0u);
  }
}

// ---------------------------------------------------------------------------------------------
// ADPCM files with random content: every byte sequence is a valid ADPCM stream.

std::string RandomImaBlocks(unsigned channels, std::size_t align, std::size_t blocks,
                            uint32_t seed) {
  // Each IMA channel header is a random 16-bit predictor, a step index reduced modulo 89 so it
  // falls in 0 to 88, and a zero byte; every byte after the headers is random code.
  std::mt19937 rng(seed);
  std::string data;
  for (std::size_t b = 0; b < blocks; ++b) {
    for (unsigned c = 0; c < channels; ++c)
      data += Le16(static_cast<uint16_t>(rng())) + static_cast<char>(rng() % 89) + '\0';
    for (std::size_t i = 4 * channels; i < align; ++i) data += static_cast<char>(rng());
  }
  return data;
}

std::string RandomMsBlocks(unsigned channels, std::size_t align, std::size_t blocks,
                           uint32_t seed) {
  // Each MS header holds, for every channel, a pair index below 7, then a delta from 16 to 515,
  // then two samples below 2000; the field groups follow one another in that order, 7 bytes per
  // channel.
  std::mt19937 rng(seed);
  std::string data;
  for (std::size_t b = 0; b < blocks; ++b) {
    std::string header;
    for (unsigned c = 0; c < channels; ++c) header += static_cast<char>(rng() % 7);
    for (unsigned c = 0; c < channels; ++c) header += Le16(static_cast<uint16_t>(16 + rng() % 500));
    for (unsigned c = 0; c < 2 * channels; ++c) header += Le16(static_cast<uint16_t>(rng() % 2000));
    data += header;
    for (std::size_t i = 7 * channels; i < align; ++i) data += static_cast<char>(rng());
  }
  return data;
}

// Pairs an ADPCM file with the channel count and frame count it is expected to decode to.
struct TAdpcmFile {
  std::string File;
  unsigned Channels;
  std::size_t Frames;  // the fact count
};

// IMA and MS, mono and stereo; the fact count ends inside the last block.
std::vector<TAdpcmFile> AdpcmFiles() {
  std::vector<TAdpcmFile> files;
  for (unsigned ch : {1u, 2u}) {
    // One 256-byte block per channel: 505 frames for IMA and 500 for MS in both mono and stereo,
    // since the per-channel header and code sizes scale together.
    const uint16_t align = static_cast<uint16_t>(256 * ch);
    const auto imaPer = static_cast<uint16_t>(ImaBlockFrames(align, ch));
    const auto msPer = static_cast<uint16_t>(MsBlockFrames(align, ch));
    // Ten blocks are written, while 9 * 505 + 17 = 4562 and 9 * 500 + 3 = 4503, so the fact count
    // ends partway into the tenth block and the reader has to stop there.
    const std::size_t imaFrames = 9 * imaPer + 17, msFrames = 9 * msPer + 3;
    // The seeds depend on the channel count and the format, so each of the four files has
    // different content.
    files.push_back({Riff(test::ImaFmt(static_cast<uint16_t>(ch), 22050, align, imaPer) +
                          Chunk("fact", Le32(static_cast<uint32_t>(imaFrames))) +
                          Chunk("data", RandomImaBlocks(ch, align, 10, ch))),
                     ch, imaFrames});
    files.push_back({Riff(test::MsFmt(static_cast<uint16_t>(ch), 22050, align, msPer, 7,
                                      test::StandardMsPairs()) +
                          Chunk("fact", Le32(static_cast<uint32_t>(msFrames))) +
                          Chunk("data", RandomMsBlocks(ch, align, 10, 10 + ch))),
                     ch, msFrames});
  }
  return files;
}

TEST(WaveInAdpcm, DecodesToTheFactCount) {
  for (const auto& f : AdpcmFiles()) {
    TMemoryWave w(f.File);
    EXPECT_EQ(w.In.InBitsPerSample(), 16u);
    // ADPCM output is 16-bit, so each frame takes 2 bytes per channel.
    EXPECT_EQ(w.In.GetTotalBytes(), static_cast<int64_t>(f.Frames * 2 * f.Channels));
    // A request size of 1000 bytes does not line up with the block size, so output from one block
    // is split across several requests.
    EXPECT_EQ(Drain(w.In, 1000).size(), f.Frames * 2 * f.Channels);
  }
}

TEST(WaveInAdpcm, LargeBlocksDecodeWhole) {
  // A stereo block of 8192 bytes decodes to more than 16384 bytes.
  const uint16_t align = 8192;
  // For 8192 stereo bytes: 8184 code bytes form 1023 groups of 8 frames, plus 1 header frame,
  // giving 8185 frames and 32740 output bytes, about twice a 16384-byte request.
  const auto per = static_cast<uint16_t>(ImaBlockFrames(align, 2));
  const std::string file = Riff(test::ImaFmt(2, 44100, align, per) + Chunk("fact", Le32(3u * per)) +
                                Chunk("data", RandomImaBlocks(2, align, 3, 5)));
  TMemoryWave w(file);
  // Three blocks at 4 bytes per stereo 16-bit frame.
  EXPECT_EQ(Drain(w.In).size(), 3u * per * 4);
}

TEST(WaveInAdpcm, PredictorWithoutCoefficientPairIsSilent) {
  // Two stored pairs; every block asks for pair 5.
  std::string blocks = RandomMsBlocks(1, 256, 2, 4);
  // In a mono MS block the first header byte is the pair index, so byte 0 and byte 256 start the
  // two blocks.
  blocks[0] = 5;
  blocks[256] = 5;
  // The fact count of 1000 is two whole blocks of 500 frames each.
  const std::string file = Riff(test::MsFmt(1, 8000, 256, 500, 2, {{256, 0}, {512, -256}}) +
                                Chunk("fact", Le32(1000)) + Chunk("data", blocks));
  TMemoryWave w(file);
  const auto got = test::AsSamples(Drain(w.In));
  ASSERT_EQ(got.size(), 1000u);
  // Pair 5 is missing from the table, so every frame decodes to 0 while the count still follows
  // the fact chunk.
  EXPECT_EQ(std::count(got.begin(), got.end(), 0), 1000);
}

TEST(WaveInAdpcm, TruncatedFilesReadWhatIsThere) {
  // Every cut of a stereo IMA and MS file: reading stops at the cut, inside bounds.
  for (const auto& f : AdpcmFiles()) {
    if (f.Channels != 2) continue;
    TMemoryWave whole(f.File);
    const auto full = Drain(whole.In);
    // Cuts are 37 bytes apart, so they land in the header, partway through the fact and data chunk
    // headers, and inside blocks.
    for (std::size_t cut = 0; cut < f.File.size(); cut += 37) {
      TMemoryWave w(f.File.substr(0, cut));
      const auto got = Drain(w.In);
      ASSERT_LE(got.size(), full.size());
      // Whatever a cut file yields has to be a prefix of the full decode: no made-up samples and
      // no reads past the cut.
      ASSERT_TRUE(std::equal(got.begin(), got.end(), full.begin())) << "cut " << cut;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Start sample, end sample, positioning, looping

TEST(WaveInPosition, StartAndEndSampleSelectFrames) {
  // The four ADPCM files plus a 16-bit stereo PCM file and an 8-bit mono PCM file, each with 3000
  // frames.
  std::vector<TAdpcmFile> files = AdpcmFiles();
  files.push_back({test::PcmWave(2, 8000, 16, Pattern(4 * 3000, 9)), 2, 3000});
  files.push_back({test::PcmWave(1, 8000, 8, Pattern(3000, 9)), 1, 3000});
  struct Range {
    int64_t Start, End;
  } ranges[] = {{0, -1}, {1, -1}, {300, 1400}, {505, 505}, {1000, -1}, {0, 0}, {7, 1 << 30}};
  for (const auto& f : files) {
    TMemoryWave whole(f.File);
    const auto full = Drain(whole.In);
    // Bytes per frame, taken from the full decode: 2 per channel for ADPCM and 16-bit PCM, and 1
    // for 8-bit mono.
    const std::size_t frameBytes = full.size() / f.Frames;
    for (const auto& r : ranges) {
      SCOPED_TRACE(testing::Message()
                   << "frames " << f.Frames << " start " << r.Start << " end " << r.End);
      TMemoryWave w(f.File);
      w.In.StartSample = r.Start;
      w.In.EndSample = r.End;
      // An end that is negative or past the last frame means the last frame; the end is inclusive,
      // which is why the slice below runs to last + 1.
      const int64_t last =
          (r.End < 0 || r.End >= static_cast<int64_t>(f.Frames)) ? f.Frames - 1 : r.End;
      // A request size of 777 bytes is not a multiple of any frame size used here.
      const auto got = Drain(w.In, 777);
      const std::vector<uint8_t> expected(full.begin() + r.Start * frameBytes,
                                          full.begin() + (last + 1) * frameBytes);
      EXPECT_EQ(got, expected);
      // One run only: the next run reads everything.
      EXPECT_EQ(w.In.StartSample, 0);
      EXPECT_EQ(w.In.EndSample, -1);
      EXPECT_EQ(Drain(w.In).size(), full.size());
    }
  }
}

// Starts reading at frame 100 in a loop, so every pass after the first has to return to frame 100,
// not to frame 0.
TEST(WaveInPosition, LoopRestartsAtStartSample) {
  std::vector<TAdpcmFile> files = AdpcmFiles();
  files.push_back({test::PcmWave(2, 8000, 16, Pattern(4 * 3000, 11)), 2, 3000});
  for (const auto& f : files) {
    TMemoryWave whole(f.File);
    const auto full = Drain(whole.In);
    const std::size_t frameBytes = full.size() / f.Frames;
    TMemoryWave w(f.File);
    w.In.Loop = true;
    w.In.StartSample = 100;
    const std::vector<uint8_t> pass(full.begin() + 100 * frameBytes, full.end());
    // The drain is capped at two and a half passes, so it stops partway through the third.
    const auto got = Drain(w.In, 1000, nullptr, pass.size() * 5 / 2);
    ASSERT_GE(got.size(), pass.size() * 5 / 2);
    for (std::size_t i = 0; i < got.size(); ++i) {
      // Byte i of the looped output matches byte i modulo one pass, which covers both wrap points.
      ASSERT_EQ(got[i], pass[i % pass.size()]) << "byte " << i;
    }
  }
}

// Mono 16-bit data, so a frame is 2 bytes and sample 250 starts at byte 500.
TEST(WaveInPosition, PositionAtSampleMovesTheNextBlock) {
  TMemoryWave w(test::PcmWave(1, 8000, 16, Pattern(2000, 12)));
  // This drain opens and closes the source by itself, and the stream is opened again below for
  // positioning by hand.
  const auto full = Drain(w.In);
  w.In.OpenInput();
  int64_t sample = 250;
  EXPECT_TRUE(w.In.PositionAtSample(sample));
  uint8_t* buffer = nullptr;
  uint32_t n = 100;
  w.In.NextBlock(buffer, n);
  ASSERT_EQ(n, 100u);
  EXPECT_TRUE(std::equal(buffer, buffer + n, full.begin() + 500));
  // PositionAtSample takes the sample by reference and writes back the value it used.
  sample = -5;  // counts as 0
  EXPECT_TRUE(w.In.PositionAtSample(sample));
  EXPECT_EQ(sample, 0);
  sample = INT64_MAX;  // beyond the end: nothing more
  // A position past the end is accepted, and the next read then returns zero bytes.
  EXPECT_TRUE(w.In.PositionAtSample(sample));
  n = 100;
  w.In.NextBlock(buffer, n);
  EXPECT_EQ(n, 0u);
  w.In.CloseInput();

  TMemoryWave unsupported(
      Riff(Chunk("fmt ", test::FmtBody(3, 1, 8000, 4, 32)) + Chunk("data", "abcd")));
  EXPECT_EQ(unsupported.In.GetFileType(), wtUnsupported);
  sample = 0;
  // With an unsupported type there is nothing to position in, so the call returns false.
  EXPECT_FALSE(unsupported.In.PositionAtSample(sample));
}

// ---------------------------------------------------------------------------------------------
// Messages

class TExposedWaveIn : public TWaveIn {
 public:
  using TWaveIn::StartSource;
};

// Each failure throws EAuException; the helper returns its text, or a marker when nothing is
// thrown.
TEST(WaveInMessages, EachFailureSaysWhatHappened) {
  test::TempDir dir;
  auto message = [](const std::function<void()>& f) -> std::string {
    try {
      f();
    } catch (const EAuException& e) {
      return e.what();
    }
    return "(no exception)";
  };
  TWaveIn missing;
  const std::string name = dir.File("missing.wav");
  missing.SetFileName(name);
  // Asking for the format is enough to open the file, so a missing file fails on that first query.
  EXPECT_EQ(message([&] { missing.InChannels(); }), "Cannot open file " + name);

  TMemoryWave w(test::PcmWave(1, 8000, 16, Pattern(100)));
  // NextBlock before OpenInput throws instead of handing back a block.
  EXPECT_EQ(message([&] {
              uint8_t* b = nullptr;
              uint32_t n = 10;
              w.In.NextBlock(b, n);
            }),
            "The Stream is not opened");

  TExposedWaveIn unnamed;
  // StartSource is protected; the subclass above makes it callable here.
  EXPECT_EQ(message([&] { unnamed.StartSource(); }), "The file name is not assigned");

  test::WriteFileBytes(dir.File("a.wav"), test::PcmWave(1, 8000, 16, Pattern(100)));
  TExposedWaveIn busy;
  busy.SetFileName(dir.File("a.wav"));
  busy.StartSource();
  // A second start on an input that is already started is refused.
  EXPECT_EQ(message([&] { busy.StartSource(); }), "The component is Busy");
  busy.CloseInput();

  // A start that fails is swallowed: the source is exhausted and hands out nothing.
  EXPECT_TRUE(Drain(missing).empty());
}

// Setting a new file name while a file is open closes it, and the next query reads the new file's
// header.
TEST(WaveInFile, RenamingClosesAndReopens) {
  test::TempDir dir;
  test::WriteFileBytes(dir.File("a.wav"), test::PcmWave(1, 8000, 16, Pattern(100)));
  test::WriteFileBytes(dir.File("b.wav"), test::PcmWave(2, 22050, 8, Pattern(300)));
  TWaveIn in;
  in.SetFileName(dir.File("a.wav"));
  EXPECT_EQ(in.InSampleRate(), 8000u);
  in.SetFileName(dir.File("b.wav"));
  EXPECT_EQ(in.InSampleRate(), 22050u);
  EXPECT_EQ(in.InChannels(), 2u);
  // 300 bytes of 8-bit stereo data, 150 frames, come out whole.
  EXPECT_EQ(Drain(in).size(), 300u);
}

}  // namespace
}  // namespace qc
