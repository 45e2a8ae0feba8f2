// Sound put on the picture's timeline from fake capture times: what comes before the first frame
// is dropped, what the source never gave is silence (counted), jitter never tears the sound, and
// nothing goes past the end.

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "audio/sound_aligner.h"

namespace qc {
namespace {

// 1000 frames a second of one byte each: a frame is a millisecond and its value says which one
// of the source's frames it is.
constexpr uint32_t kRate = 1000;
constexpr int64_t kMs = 1'000'000;
constexpr int64_t kBegin = 5'000 * kMs;
constexpr uint8_t kSilence = 0x80;

std::vector<uint8_t> Frames(uint8_t first, size_t count) {
  std::vector<uint8_t> v(count);
  std::iota(v.begin(), v.end(), first);
  return v;
}

struct TBlock {
  uint8_t First;  // value of its first frame
  size_t Count;
  int64_t AtMs;  // its first frame's time, relative to the first picture frame
};

struct TCase {
  const char* Name;
  std::vector<TBlock> Blocks;
  int64_t EndMs;  // known before the blocks come; -1: not yet known
  bool PadToEnd;
  std::vector<uint8_t> Want;
  int64_t Padded;
};

std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

std::vector<uint8_t> Silence(size_t n) { return std::vector<uint8_t>(n, kSilence); }

TEST(SoundAligner, PlacesBlocksOnThePictureTimeline) {
  const std::vector<TCase> cases = {
      {"sound from before the first frame is dropped",
       {{0, 50, -30}},
       -1,
       false,
       Frames(30, 20),
       0},
      {"sound starting late is preceded by counted silence",
       {{0, 10, 25}},
       -1,
       false,
       Cat({Silence(25), Frames(0, 10)}),
       25},
      {"a hole mid-stream is filled",
       {{0, 10, 0}, {10, 10, 10}, {20, 10, 60}},
       -1,
       false,
       Cat({Frames(0, 20), Silence(40), Frames(20, 10)}),
       40},
      {"jitter within the tolerance keeps the stream whole",
       {{0, 10, 0}, {10, 10, 13}, {20, 10, 17}},
       -1,
       false,
       Frames(0, 30),
       0},
      {"a block over sound already placed loses the overlap",
       {{0, 40, 0}, {100, 20, 25}},
       -1,
       false,
       Cat({Frames(0, 40), Frames(115, 5)}),
       0},
      {"nothing goes past the end", {{0, 40, 0}, {40, 40, 40}}, 55, false, Frames(0, 55), 0},
      {"what the source never delivered before the end is silence",
       {{0, 20, 0}},
       50,
       true,
       Cat({Frames(0, 20), Silence(30)}),
       30},
      {"a source that gave nothing at all is all silence", {}, 20, true, Silence(20), 20},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TSoundAligner aligner(kRate, 1, kSilence, 5 * kMs);
    aligner.SetBegin(kBegin);
    if (c.EndMs >= 0) aligner.SetEnd(kBegin + c.EndMs * kMs);
    std::vector<uint8_t> got, piece;
    for (const TBlock& b : c.Blocks) {
      const auto data = Frames(b.First, b.Count);
      aligner.Add(data.data(), data.size(), kBegin + b.AtMs * kMs);
      aligner.Take(piece);
      got.insert(got.end(), piece.begin(), piece.end());
    }
    if (c.PadToEnd) aligner.PadToEnd();
    aligner.Take(piece);
    got.insert(got.end(), piece.begin(), piece.end());
    EXPECT_EQ(got, c.Want);
    EXPECT_EQ(aligner.PaddedFrames(), c.Padded);
    EXPECT_EQ(aligner.Frames(), static_cast<int64_t>(c.Want.size()));
    EXPECT_EQ(aligner.Complete(), c.EndMs >= 0 && static_cast<int64_t>(c.Want.size()) == c.EndMs);
  }
}

// At the stop the server may still hold sound up to the last frame: the sound is complete only
// once that has come, and it then ends exactly at the end, whatever else arrives.
TEST(SoundAligner, StopWaitsForWhatTheServerStillHolds) {
  TSoundAligner aligner(kRate, 2, 0, 5 * kMs);  // two-byte frames
  aligner.SetBegin(kBegin);
  std::vector<uint8_t> block(2 * 30, 7);
  aligner.Add(block.data(), block.size(), kBegin);
  aligner.SetEnd(kBegin + 50 * kMs);
  EXPECT_FALSE(aligner.Placed());
  aligner.Add(block.data(), block.size() + 1, TSoundAligner::kUnknown);  // a torn frame is ignored
  EXPECT_TRUE(aligner.Placed());
  EXPECT_FALSE(aligner.Complete()) << "not yet handed out";
  std::vector<uint8_t> out;
  aligner.Take(out);
  EXPECT_EQ(out, std::vector<uint8_t>(2 * 50, 7));
  EXPECT_TRUE(aligner.Complete());
  EXPECT_EQ(aligner.PaddedFrames(), 0);
  aligner.PadToEnd();
  aligner.Take(out);
  EXPECT_TRUE(out.empty());
}

// Sound is handed out only as far as the picture has got; what was placed past the end, once it
// is known, is cut (the picture ran late: its end is earlier than the sound already captured).
TEST(SoundAligner, NothingPastThePictureIsHandedOutAndPastTheEndIsCut) {
  TSoundAligner aligner(kRate, 1, kSilence, 5 * kMs);
  aligner.SetBegin(kBegin);
  const auto data = Frames(0, 100);
  aligner.Add(data.data(), data.size(), kBegin);
  std::vector<uint8_t> out;
  aligner.Take(out, 30);
  EXPECT_EQ(out, Frames(0, 30));
  aligner.Take(out, 30);
  EXPECT_TRUE(out.empty());
  aligner.SetEnd(kBegin + 60 * kMs);
  EXPECT_TRUE(aligner.Placed());
  aligner.Take(out, 40);  // the end rules now
  EXPECT_EQ(out, Frames(30, 30));
  EXPECT_TRUE(aligner.Complete());
  EXPECT_EQ(aligner.Frames(), 60);
}

// Blocks without a time (no timing from the server yet) follow each other; the first block
// with a time then places the sound.
TEST(SoundAligner, UntimedBlocksFollowOnAndNothingIsPlacedBeforeTheBegin) {
  TSoundAligner aligner(kRate, 1, kSilence, 5 * kMs);
  const auto data = Frames(0, 10);
  aligner.Add(data.data(), data.size(), kBegin);
  EXPECT_EQ(aligner.Frames(), 0) << "no begin yet";
  aligner.SetBegin(kBegin);
  aligner.Add(data.data(), data.size(), TSoundAligner::kUnknown);
  aligner.Add(data.data(), data.size(), TSoundAligner::kUnknown);
  EXPECT_EQ(aligner.Frames(), 20);
  EXPECT_EQ(aligner.PaddedFrames(), 0);
  EXPECT_EQ(aligner.TimeOf(20), kBegin + 20 * kMs);
  aligner.PadTo(kBegin + 50 * kMs);  // a source silent for long
  EXPECT_EQ(aligner.Frames(), 50);
  EXPECT_EQ(aligner.PaddedFrames(), 30);
}

}  // namespace
}  // namespace qc
