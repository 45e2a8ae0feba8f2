// The AVI writer read back by an independent reader (ffprobe/ffmpeg), and its header fields
// and result codes.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <utility>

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
using test::U32At;

bool HaveCodec(const std::string& id) { return FindCodec(id).has_value(); }

void RequireTools() {
  if (!test::HaveProgram("ffprobe") || !test::HaveProgram("ffmpeg"))
    GTEST_FAIL() << "ffmpeg and ffprobe are needed (scripts/setup-deps installs them)";
}

struct RoundTripCase {
  const char* Codec;
  const char* Decoder;  // ffprobe's codec_name
  uint32_t Width, Height;
  bool Lossless;
};

void PrintTo(const RoundTripCase& c, std::ostream* os) {
  *os << c.Codec << " " << c.Width << "x" << c.Height;
}

class AviRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(AviRoundTrip, ReadsBackTheFramesWritten) {
  const auto& c = GetParam();
  RequireTools();
  if (!HaveCodec(c.Codec)) GTEST_SKIP() << c.Codec << " is not in this libavcodec";
  TempDir dir;
  const std::string file = dir.File("out.avi");
  constexpr int kFrames = 12;

  TFixedCodecChooser chooser({c.Codec, -1, 25, 40960, 4});
  TAVICompressor avi;
  avi.CodecChooser = &chooser;
  ASSERT_EQ(avi.OpenFile(file, StreamParams(c.Width, c.Height, 25)), 0) << avi.LastError();
  std::vector<std::vector<uint8_t>> frames;
  for (int i = 0; i < kFrames; ++i) {
    frames.push_back(MakeFrame(c.Width, c.Height, i));
    ASSERT_EQ(avi.AddFrame(frames.back().data(), frames.back().size()), 0) << avi.LastError();
    EXPECT_EQ(avi.FrameIndex, i + 1);
  }
  ASSERT_EQ(avi.CloseFile(), 0) << avi.LastError();

  auto probe = ProbeVideo(file);
  EXPECT_EQ(probe["error"], "");
  EXPECT_EQ(probe["codec_name"], c.Decoder);
  EXPECT_EQ(probe["width"], std::to_string(c.Width));
  EXPECT_EQ(probe["height"], std::to_string(c.Height));
  EXPECT_EQ(probe["r_frame_rate"], "25/1");
  EXPECT_EQ(probe["nb_frames"], std::to_string(kFrames));       // the header's total
  EXPECT_EQ(probe["nb_read_frames"], std::to_string(kFrames));  // what is really there
  EXPECT_EQ(probe["TAG:title"], "くいろくいろ♪");

  std::string errors;
  const std::string decoded = DecodeFrames(file, &errors);
  const size_t frameBytes = size_t{c.Width} * c.Height * 3;
  ASSERT_EQ(decoded.size(), frameBytes * kFrames) << errors;
  for (int i = 0; i < kFrames; ++i) {
    const auto want = TopDown(frames[i], c.Width, c.Height);
    const auto* got = reinterpret_cast<const uint8_t*>(decoded.data()) + i * frameBytes;
    if (c.Lossless) {
      ASSERT_EQ(std::memcmp(got, want.data(), frameBytes), 0) << "frame " << i;
    } else {
      // Close to the frame, and much closer than to the frame turned upside down.
      auto upsideDown = want;
      for (uint32_t y = 0; y < c.Height; ++y)
        std::memcpy(upsideDown.data() + y * c.Width * 3,
                    want.data() + (c.Height - 1 - y) * c.Width * 3, c.Width * 3);
      const double psnr = test::Psnr(want.data(), got, frameBytes);
      EXPECT_GT(psnr, 28) << "frame " << i;
      EXPECT_GT(psnr, test::Psnr(upsideDown.data(), got, frameBytes) + 10) << "frame " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Codecs, AviRoundTrip,
                         ::testing::Values(RoundTripCase{"raw", "rawvideo", 161, 121, true},
                                           RoundTripCase{"ffv1", "ffv1", 161, 121, true},
                                           RoundTripCase{"utvideo", "utvideo", 160, 120, true},
                                           RoundTripCase{"ffvhuff", "ffvhuff", 160, 120, true},
                                           RoundTripCase{"huffyuv", "huffyuv", 160, 120, true},
                                           RoundTripCase{"zmbv", "zmbv", 161, 121, true},
                                           RoundTripCase{"mjpeg", "mjpeg", 160, 120, false},
                                           RoundTripCase{"h264", "h264", 160, 120, false},
                                           RoundTripCase{"mpeg4", "mpeg4", 160, 120, false},
                                           // Tall enough to be converted in several bands.
                                           RoundTripCase{"ffv1", "ffv1", 321, 517, true},
                                           RoundTripCase{"utvideo", "utvideo", 320, 514, true},
                                           RoundTripCase{"mjpeg", "mjpeg", 320, 514, false}),
                         [](const auto& p) {
                           return std::string(p.param.Codec) + "_" + std::to_string(p.param.Width) +
                                  "x" + std::to_string(p.param.Height);
                         });

// 32-bit rows handed over with an owner, as the recording hands over its stored frames: codecs
// that take bgr0 read them in place, the others convert them. The owner is let go once the codec
// is done, after which the recording draws the next frames into the same memory; the file must
// still hold the pictures as they were. Rows without an owner (frames of the memory server) are
// copied before AddFrame returns.
TEST(AviCompressor, LentRowsAreLetGoAndDecodeToThePictureLent) {
  RequireTools();
  struct TCase {
    const char* Codec;
    uint32_t Width, Height;
    bool Lossless;
    bool Lend;
  };
  const TCase cases[] = {
      {"ffv1", 161, 121, true, true},   {"zmbv", 161, 121, true, true},
      {"ffv1", 320, 514, true, true},   {"h264", 160, 120, false, true},
      {"mjpeg", 161, 121, false, true}, {"utvideo", 160, 120, true, true},
      {"ffv1", 161, 121, true, false},  {"h264", 160, 120, false, false},
  };
  constexpr int kFrames = 6;
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Codec) + " " + std::to_string(c.Width) + "x" +
                 std::to_string(c.Height) + (c.Lend ? " lent" : " copied"));
    if (!HaveCodec(c.Codec)) continue;
    TempDir dir;
    const std::string file = dir.File("lent.avi");
    TFixedCodecChooser chooser({c.Codec, -1, 25, 40960, 4});
    TAVICompressor avi;
    avi.CodecChooser = &chooser;
    TAVIStreamParams params = StreamParams(c.Width, c.Height, 25);
    params.BitCount = 32;
    ASSERT_EQ(avi.OpenFile(file, params), 0) << avi.LastError();

    const size_t stride = size_t{c.Width} * 4;
    std::vector<std::vector<uint8_t>> wanted;
    // The store's own hold on every frame's memory.
    std::vector<std::shared_ptr<std::vector<uint8_t>>> store;
    for (int i = 0; i < kFrames; ++i) {
      const auto frame = MakeFrame(c.Width, c.Height, i);  // 24-bit rows, padded to 4 bytes
      const size_t stride24 = (size_t{c.Width} * 3 + 3) & ~size_t{3};
      auto rows = std::make_shared<std::vector<uint8_t>>(stride * c.Height);
      for (uint32_t y = 0; y < c.Height; ++y)
        for (uint32_t x = 0; x < c.Width; ++x)
          std::memcpy(rows->data() + y * stride + x * 4, frame.data() + y * stride24 + x * 3, 3);
      wanted.push_back(TopDown(frame, c.Width, c.Height));
      store.push_back(rows);
      uint8_t* const data = rows->data();
      const size_t size = rows->size();
      ASSERT_EQ(avi.AddFrame(data, size, c.Lend ? std::move(rows) : nullptr), 0) << avi.LastError();
      // What the codec no longer holds is drawn over, as the store's next frame would be.
      for (auto& r : store)
        if (r.use_count() == 1) std::fill(r->begin(), r->end(), uint8_t{0x5A});
    }
    ASSERT_EQ(avi.CloseFile(), 0) << avi.LastError();
    for (const auto& r : store) EXPECT_EQ(r.use_count(), 1) << "rows still held after closing";

    std::string errors;
    const std::string decoded = DecodeFrames(file, &errors);
    const size_t frameBytes = size_t{c.Width} * c.Height * 3;
    ASSERT_EQ(decoded.size(), frameBytes * kFrames) << errors;
    for (int i = 0; i < kFrames; ++i) {
      const auto* got = reinterpret_cast<const uint8_t*>(decoded.data()) + i * frameBytes;
      if (c.Lossless)
        EXPECT_EQ(std::memcmp(got, wanted[i].data(), frameBytes), 0) << "frame " << i;
      else
        EXPECT_GT(test::Psnr(wanted[i].data(), got, frameBytes), 28) << "frame " << i;
    }
  }
}

// Reads a little-endian 16-bit field of a file's bytes.
int16_t I16At(const std::string& bytes, size_t at) {
  return static_cast<int16_t>(U32At(bytes, at) & 0xFFFF);
}

struct HeaderCase {
  uint32_t Width, Height, ImageSize;
};

void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.Width << "x" << c.Height; }

class AviHeader : public ::testing::TestWithParam<HeaderCase> {};

// Full frames: a standard bottom-up DIB stream whose chunks are the frames' own bytes.
TEST_P(AviHeader, FullFramesAreBottomUpDibRows) {
  const auto& c = GetParam();
  TempDir dir;
  const std::string file = dir.File("raw.avi");
  auto params = StreamParams(c.Width, c.Height, 15);
  params.Compress = false;
  params.Quality = 7500;
  TAVICompressor avi;
  ASSERT_EQ(avi.OpenFile(file, params), 0) << avi.LastError();
  const auto f0 = MakeFrame(c.Width, c.Height, 0);
  const auto f1 = MakeFrame(c.Width, c.Height, 1);
  ASSERT_EQ(f0.size(), c.ImageSize);
  ASSERT_EQ(avi.AddFrame(f0.data(), f0.size()), 0);
  EXPECT_EQ(avi.SamplesWritten, 1);
  EXPECT_EQ(avi.BytesWritten, static_cast<int32_t>(c.ImageSize));
  ASSERT_EQ(avi.AddFrame(f1.data(), f1.size()), 0);
  ASSERT_EQ(avi.CloseFile(), 0);

  const std::string b = test::ReadFileBytes(file);
  ASSERT_EQ(b.substr(0, 4), "RIFF");
  EXPECT_EQ(U32At(b, 4), b.size() - 8);  // a single segment: the RIFF holds the whole file
  EXPECT_EQ(b.substr(8, 4), "AVI ");
  const size_t avih = b.find("avih") + 8;
  EXPECT_EQ(U32At(b, avih + 16), 2u);        // dwTotalFrames
  EXPECT_EQ(U32At(b, avih + 24), 1u);        // dwStreams
  EXPECT_EQ(U32At(b, avih + 32), c.Width);   // dwWidth
  EXPECT_EQ(U32At(b, avih + 36), c.Height);  // dwHeight
  const size_t strh = b.find("strh") + 8;
  EXPECT_EQ(b.substr(strh, 4), "vids");
  EXPECT_EQ(U32At(b, strh + 20), 1u);                              // dwScale
  EXPECT_EQ(U32At(b, strh + 24), 15u);                             // dwRate
  EXPECT_EQ(U32At(b, strh + 32), 2u);                              // dwLength
  EXPECT_EQ(U32At(b, strh + 36), c.ImageSize);                     // dwSuggestedBufferSize
  EXPECT_EQ(U32At(b, strh + 40), 7500u);                           // dwQuality
  EXPECT_EQ(I16At(b, strh + 52), static_cast<int16_t>(c.Width));   // rcFrame.right
  EXPECT_EQ(I16At(b, strh + 54), static_cast<int16_t>(c.Height));  // rcFrame.bottom
  const size_t strfAt = b.find("strf");
  EXPECT_EQ(U32At(b, strfAt + 4), 40u);  // no colour table, no codec data
  const size_t strf = strfAt + 8;
  EXPECT_EQ(U32At(b, strf), 40u);                  // biSize
  EXPECT_EQ(U32At(b, strf + 4), c.Width);          // biWidth
  EXPECT_EQ(U32At(b, strf + 8), c.Height);         // biHeight: positive, bottom-up
  EXPECT_EQ(U32At(b, strf + 12), 1u | 24u << 16);  // biPlanes, biBitCount
  EXPECT_EQ(U32At(b, strf + 16), 0u);              // biCompression: BI_RGB
  EXPECT_EQ(U32At(b, strf + 20), c.ImageSize);     // biSizeImage
  const size_t strn = b.find("strn");
  EXPECT_EQ(b.substr(strn + 8, std::strlen("くいろくいろ♪") + 1),
            std::string("くいろくいろ♪", std::strlen("くいろくいろ♪") + 1));

  // The frames: '00db' chunks holding exactly the bytes handed over, bottom row first.
  const size_t first = b.find("00db", b.find("movi"));
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(U32At(b, first + 4), c.ImageSize);
  EXPECT_EQ(b.compare(first + 8, f0.size(), reinterpret_cast<const char*>(f0.data()), f0.size()),
            0);
  const size_t second = first + 8 + c.ImageSize + (c.ImageSize & 1);
  EXPECT_EQ(b.substr(second, 4), "00db");
  EXPECT_EQ(b.compare(second + 8, f1.size(), reinterpret_cast<const char*>(f1.data()), f1.size()),
            0);
  const size_t idx1 = b.find("idx1", second);
  ASSERT_NE(idx1, std::string::npos);
  EXPECT_EQ(U32At(b, idx1 + 4), 32u);        // two entries
  EXPECT_EQ(U32At(b, idx1 + 8 + 4), 0x10u);  // AVIIF_KEYFRAME
}

INSTANTIATE_TEST_SUITE_P(Sizes, AviHeader,
                         ::testing::Values(HeaderCase{512, 384, 589824},
                                           HeaderCase{321, 240, 231360}));

// The stream name keeps at most 63 bytes, never half a character.
TEST(AviCompressor, StreamNameIsCutAtACharacter) {
  TempDir dir;
  std::string ku;
  for (int i = 0; i < 30; ++i) ku += "く";  // 3 bytes each
  const struct {
    std::string Name, Stored;
  } cases[] = {{ku, ku.substr(0, 63)}, {"a" + ku, "a" + ku.substr(0, 60)}, {"", ""}};
  for (const auto& c : cases) {
    auto params = StreamParams(16, 16, 10);
    params.Compress = false;
    params.Name = c.Name;
    TAVICompressor avi;
    ASSERT_EQ(avi.OpenFile(dir.File("n.avi"), params), 0);
    ASSERT_EQ(avi.CloseFile(), 0);
    EXPECT_EQ(ProbeVideo(dir.File("n.avi"))["TAG:title"], c.Stored);
  }
}

TEST(AviCompressor, CancelledChoiceDeletesTheFileAndReturnsMinusOne) {
  TempDir dir;
  const std::string file = dir.File("gone.avi");
  test::WriteFileBytes(file, "an older recording");
  auto chooser = TFixedCodecChooser::Cancelling();
  TAVICompressor avi;
  avi.CodecChooser = &chooser;
  EXPECT_EQ(avi.OpenFile(file, StreamParams(64, 48, 10)), -1);
  EXPECT_FALSE(avi.IsOpen());
  EXPECT_FALSE(std::filesystem::exists(file));
  const auto frame = MakeFrame(64, 48, 0);
  EXPECT_NE(avi.AddFrame(frame.data(), frame.size()), 0);
  EXPECT_EQ(avi.CloseFile(), 0);
}

TEST(AviCompressor, ReplacesAFileAndClosesOnlyOnce) {
  TempDir dir;
  const std::string file = dir.File("again.avi");
  test::WriteFileBytes(file, std::string(1 << 20, 'x'));
  auto params = StreamParams(64, 48, 10);
  params.ShowDialog = false;  // Handler empty: full frames
  TAVICompressor avi;
  EXPECT_EQ(avi.CloseFile(), 0);  // closed: nothing to do
  ASSERT_EQ(avi.OpenFile(file, params), 0) << avi.LastError();
  const auto frame = MakeFrame(64, 48, 0);
  ASSERT_EQ(avi.AddFrame(frame.data(), frame.size()), 0);
  EXPECT_EQ(avi.CloseFile(), 0);
  EXPECT_EQ(avi.CloseFile(), 0);
  EXPECT_LT(std::filesystem::file_size(file), 1u << 20);
  EXPECT_EQ(ProbeVideo(file)["nb_read_frames"], "1");
}

TEST(AviCompressor, RejectsWhatItCannotWrite) {
  TempDir dir;
  TAVICompressor avi;
  auto params = StreamParams(64, 48, 10);
  params.ShowDialog = false;

  // A folder of that name is neither deleted nor written.
  std::filesystem::create_directory(dir.File("folder.avi"));
  EXPECT_EQ(avi.OpenFile(dir.File("folder.avi"), params), kAviErrFileOpen);
  EXPECT_FALSE(avi.IsOpen());
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("folder.avi")));

  params.Handler = "NOPE";
  EXPECT_EQ(avi.OpenFile(dir.File("nope.avi"), params), kAviErrNoCompressor);
  EXPECT_FALSE(avi.IsOpen());

  auto odd = params;
  odd.Handler.clear();
  odd.BitCount = 8;  // would need a colour table
  EXPECT_EQ(avi.OpenFile(dir.File("eight.avi"), odd), kAviErrBadFormat);

  // A frame of the wrong size is refused, and still counts as a position.
  params.Handler = "DIB ";
  ASSERT_EQ(avi.OpenFile(dir.File("ok.avi"), params), 0);
  const auto frame = MakeFrame(64, 48, 0);
  EXPECT_EQ(avi.AddFrame(frame.data(), frame.size() - 4), kAviErrBadSize);
  EXPECT_EQ(avi.FrameIndex, 1);
  EXPECT_EQ(avi.AddFrame(frame.data(), frame.size()), 0);
  EXPECT_EQ(avi.FrameIndex, 2);
  EXPECT_EQ(avi.CloseFile(), 0);
  EXPECT_EQ(ProbeVideo(dir.File("ok.avi"))["nb_read_frames"], "1");
}

TEST(AviCompressor, HandlerPicksTheCodecWithoutAChooser) {
  if (!HaveCodec("ffv1")) GTEST_SKIP();
  TempDir dir;
  auto params = StreamParams(64, 48, 10);
  params.ShowDialog = false;
  params.Handler = "FFV1";  // a four-character code works as well as the id
  TAVICompressor avi;
  ASSERT_EQ(avi.OpenFile(dir.File("h.avi"), params), 0) << avi.LastError();
  const auto frame = MakeFrame(64, 48, 0);
  ASSERT_EQ(avi.AddFrame(frame.data(), frame.size()), 0);
  ASSERT_EQ(avi.CloseFile(), 0);
  EXPECT_EQ(ProbeVideo(dir.File("h.avi"))["codec_name"], "ffv1");
}

// Writes frames with options at 25 per second; returns the file's size (0 on failure).
uintmax_t WriteWith(const std::string& file, const TCodecOptions& options, int frames = 12) {
  TFixedCodecChooser chooser(options);
  TAVICompressor avi;
  avi.CodecChooser = &chooser;
  if (avi.OpenFile(file, StreamParams(160, 120, 25)) != 0) return 0;
  for (int i = 0; i < frames; ++i) {
    const auto frame = MakeFrame(160, 120, i);
    if (avi.AddFrame(frame.data(), frame.size()) != 0) return 0;
  }
  if (avi.CloseFile() != 0) return 0;
  return std::filesystem::file_size(file);
}

// Key frame interval, quality and data rate reach the encoder; key frames are marked as such
// in the indexes.
TEST(AviCompressor, OptionsReachTheEncoder) {
  TempDir dir;
  for (const char* codec : {"h264", "mpeg4"}) {
    if (!HaveCodec(codec)) continue;
    const std::string file = dir.File(std::string(codec) + ".avi");
    ASSERT_GT(WriteWith(file, {codec, -1, 5, 0, kCompressKeyFrames}), 0u) << codec;
    auto r = test::RunProcess({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                               "packet=flags", "-of", "csv=p=0", file});
    EXPECT_EQ(r.Out, "K_\n__\n__\n__\n__\nK_\n__\n__\n__\n__\nK_\n__\n") << codec;
  }
  if (HaveCodec("mjpeg")) {
    const auto best = WriteWith(dir.File("best.avi"), {"mjpeg", 10000, 0, 0, 0});
    const auto worst = WriteWith(dir.File("worst.avi"), {"mjpeg", 0, 0, 0, 0});
    // The headers take the same 33 KB in each; the frames make the difference.
    EXPECT_GT(worst, 0u);
    EXPECT_GT(best, worst + 10000);
  }
  if (HaveCodec("h264")) {
    // Two seconds at 2000 and at 40000 bytes a second.
    const auto low = WriteWith(dir.File("low.avi"), {"h264", -1, 0, 2000, kCompressDataRate}, 50);
    const auto high =
        WriteWith(dir.File("high.avi"), {"h264", -1, 0, 40000, kCompressDataRate}, 50);
    EXPECT_GT(low, 0u);
    EXPECT_GT(high, low + 10000);
  }
}

TEST(CodecList, OffersFullFramesFirstAndTheInstalledEncoders) {
  const auto codecs = AvailableCodecs();
  ASSERT_FALSE(codecs.empty());
  EXPECT_EQ(codecs[0].Id, "raw");
  EXPECT_EQ(codecs[0].Name, "Full frames (uncompressed)");
  EXPECT_TRUE(codecs[0].Lossless);
  // ffmpeg is built from the same libavcodec: what it can encode we offer.
  const auto encoders = test::RunProcess({"ffmpeg", "-hide_banner", "-encoders"}).Out;
  for (const char* name : {"ffv1", "utvideo", "mjpeg", "libx264"}) {
    if (encoders.find(std::string(" ") + name + " ") == std::string::npos) continue;
    const std::string id = std::string(name) == "libx264" ? "h264" : name;
    EXPECT_TRUE(HaveCodec(id)) << id;
  }
  EXPECT_EQ(FindCodec("XVID").value_or(TCodecInfo{}).Id, HaveCodec("mpeg4") ? "mpeg4" : "");
  EXPECT_EQ(FindCodec("").value_or(TCodecInfo{}).Id, "raw");
}

}  // namespace
}  // namespace qc
