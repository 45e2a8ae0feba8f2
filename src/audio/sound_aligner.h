#pragma once
// Puts captured sound on the picture's timeline. Output frame j belongs to the moment
// Begin + j / rate; each block of captured sound comes with the monotonic time of its first frame
// and lands where that time says: sound from before the first frame is dropped, a stretch the
// source gave nothing for is filled with silence (and counted), and nothing goes past the end.
// Blocks that follow each other within the tolerance are taken as one unbroken stream, so the
// jitter of the timestamps never tears the sound. Sound is handed out only up to a limit (where
// the picture has got to), so that what lies past the end, once it is known, can still be cut.
// One thread at a time.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/picture_span.h"

namespace qc {

class TSoundAligner {
 public:
  static constexpr int64_t kUnknown = TPictureSpan::kUnknown;

  // rate: frames per second; frameBytes: bytes of one frame; silence: the value of a silent
  // byte (0x80 for 8-bit sound, else 0); toleranceNs: how far a block's time may stray from
  // where the sound so far ends before it is moved there.
  TSoundAligner(uint32_t rate, uint32_t frameBytes, uint8_t silence, int64_t toleranceNs);

  // The time of output frame 0; set once, before the first block.
  void SetBegin(int64_t ns);
  // The time the sound ends at (one frame interval after the last frame); may come any time.
  void SetEnd(int64_t ns);
  bool HasBegin() const { return BeginNs != kUnknown; }
  bool HasEnd() const { return EndFrame >= 0; }

  // A block of whole frames whose first frame was captured at firstNs (kUnknown: right after
  // the previous block). Partial trailing frames are ignored.
  void Add(const uint8_t* data, size_t bytes, int64_t firstNs);
  // Silence up to the end, for the part the source has not delivered in time.
  void PadToEnd();
  // Silence up to the moment ns (a source that has long given nothing), at most to the end.
  void PadTo(int64_t ns);
  // The end is known and the sound up to it has been placed, or also handed out.
  bool Placed() const { return HasEnd() && FramesOut >= EndFrame; }
  bool Complete() const { return HasEnd() && TakenFrames >= EndFrame; }

  // Replaces out by the sound placed and not yet handed out, up to output frame limitFrame (up to
  // the end once it is known, whatever the limit).
  void Take(std::vector<uint8_t>& out, int64_t limitFrame = std::numeric_limits<int64_t>::max());

  // Output frames placed so far, and the output frame that belongs to the moment ns.
  int64_t Frames() const { return FramesOut; }
  int64_t FrameAt(int64_t ns) const;
  int64_t PaddedFrames() const { return Padded; }
  int64_t DroppedFrames() const { return Dropped; }
  // The time output frame `frame` belongs to.
  int64_t TimeOf(int64_t frame) const;

 private:
  void Pad(int64_t frames);
  int64_t Room() const;  // frames that may still be output (large while the end is unknown)

  const uint32_t Rate;
  const uint32_t FrameBytes;
  const uint8_t Silence;
  const int64_t ToleranceFrames;
  int64_t BeginNs = kUnknown;
  int64_t EndFrame = -1;
  int64_t FramesOut = 0;    // placed
  int64_t TakenFrames = 0;  // handed out
  int64_t Padded = 0;
  int64_t Dropped = 0;
  bool Anchored = false;  // a block with a time has placed the sound
  std::vector<uint8_t> Out;
};

}  // namespace qc
