#include "audio/sound_aligner.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qc {

TSoundAligner::TSoundAligner(uint32_t rate, uint32_t frameBytes, uint8_t silence,
                             int64_t toleranceNs)
    : Rate(std::max<uint32_t>(rate, 1)),
      FrameBytes(std::max<uint32_t>(frameBytes, 1)),
      Silence(silence),
      ToleranceFrames(static_cast<int64_t>(static_cast<double>(std::max<int64_t>(toleranceNs, 0)) *
                                           Rate / 1e9)) {}

int64_t TSoundAligner::FrameAt(int64_t ns) const {
  return static_cast<int64_t>(std::llround(static_cast<double>(ns - BeginNs) * Rate / 1e9));
}

int64_t TSoundAligner::TimeOf(int64_t frame) const {
  return BeginNs + static_cast<int64_t>(std::llround(static_cast<double>(frame) * 1e9 / Rate));
}

void TSoundAligner::SetBegin(int64_t ns) {
  if (BeginNs == kUnknown) BeginNs = ns;
}

void TSoundAligner::SetEnd(int64_t ns) {
  if (BeginNs == kUnknown || HasEnd()) return;
  EndFrame = std::max<int64_t>(FrameAt(ns), TakenFrames);
  // Sound placed past the end (captured while the last frames were being taken) goes.
  if (FramesOut > EndFrame) {
    Out.resize(Out.size() - static_cast<size_t>(FramesOut - EndFrame) * FrameBytes);
    FramesOut = EndFrame;
  }
}

int64_t TSoundAligner::Room() const {
  return HasEnd() ? std::max<int64_t>(EndFrame - FramesOut, 0)
                  : std::numeric_limits<int64_t>::max();
}

void TSoundAligner::Pad(int64_t frames) {
  frames = std::min(frames, Room());
  if (frames <= 0) return;
  Out.insert(Out.end(), static_cast<size_t>(frames) * FrameBytes, Silence);
  FramesOut += frames;
  Padded += frames;
}

void TSoundAligner::Add(const uint8_t* data, size_t bytes, int64_t firstNs) {
  if (BeginNs == kUnknown) return;
  const int64_t frames = static_cast<int64_t>(bytes / FrameBytes);
  if (frames == 0) return;
  // Where the block's first frame belongs. The first block with a time places the sound
  // exactly; later ones move it only when they stray beyond the tolerance (a hole in the
  // source, sound lost on the way, or clocks drifting apart).
  int64_t at = FramesOut;
  if (firstNs != kUnknown) {
    const int64_t wanted = FrameAt(firstNs);
    if (!Anchored || std::llabs(wanted - FramesOut) > ToleranceFrames) at = wanted;
    Anchored = true;
  }
  int64_t skip = 0;
  if (at > FramesOut) {
    Pad(at - FramesOut);
  } else if (at < FramesOut) {
    // Before the first frame, or over sound already placed.
    skip = std::min(FramesOut - at, frames);
    Dropped += skip;
  }
  const int64_t take = std::min(frames - skip, Room());
  if (take <= 0) return;
  const uint8_t* from = data + static_cast<size_t>(skip) * FrameBytes;
  Out.insert(Out.end(), from, from + static_cast<size_t>(take) * FrameBytes);
  FramesOut += take;
}

void TSoundAligner::PadTo(int64_t ns) {
  if (BeginNs != kUnknown) Pad(FrameAt(ns) - FramesOut);
}

void TSoundAligner::PadToEnd() {
  if (HasEnd()) Pad(EndFrame - FramesOut);
}

void TSoundAligner::Take(std::vector<uint8_t>& out, int64_t limitFrame) {
  if (HasEnd()) limitFrame = EndFrame;
  const int64_t frames = std::min(FramesOut, limitFrame) - TakenFrames;
  out.clear();
  if (frames <= 0) return;
  const auto bytes = static_cast<std::ptrdiff_t>(static_cast<size_t>(frames) * FrameBytes);
  out.assign(Out.begin(), Out.begin() + bytes);
  Out.erase(Out.begin(), Out.begin() + bytes);
  TakenFrames += frames;
}

}  // namespace qc
