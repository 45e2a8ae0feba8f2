#pragma once
// Sources and helpers for the audio tests: a source over bytes in memory (or an endless one),
// and a main-thread pump.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "audio/au_classes.h"
#include "core/main_thread.h"

namespace qc::test {

// A source handing out Data in blocks of at most MaxBlock bytes. TotalBytes is Declared
// (default: the data's size; -1 open-ended). Endless: hands out zeros forever.
class TMemorySource : public TAuStreamedInput {
 public:
  TMemorySource(std::vector<uint8_t> bytes, uint32_t bits, uint32_t channels, uint32_t rate)
      : Data(std::move(bytes)), BitsValue(bits), ChannelsValue(channels), RateValue(rate) {
    Declared = static_cast<int64_t>(Data.size());
  }
  ~TMemorySource() override { ReleaseReaders(); }

  uint32_t InBitsPerSample() override { return BitsValue; }
  uint32_t InChannels() override { return ChannelsValue; }
  uint32_t InSampleRate() override { return RateValue; }

  // Sets the progress counters directly (progress rounding tests).
  void SetCounts(int64_t deliveredBytes, int64_t total) {
    Delivered = deliveredBytes;
    TotalBytes = total;
  }

  int64_t Declared;
  bool Endless = false;
  bool FailStart = false;
  int BlockDelayMs = 0;
  uint32_t MaxBlock = 16384;
  std::atomic<int> Starts{0};
  std::atomic<int> Stops{0};
  std::atomic<bool> Started{false};

 protected:
  void StartSource() override {
    if (FailStart) throw EAuException("start failed");
    InUse = true;
    Started = true;
    Delivered = 0;
    TotalBytes = Declared;
    FrameBytes = static_cast<uint16_t>(BitsValue * ChannelsValue / 8);
    Pos = 0;
    ++Starts;
  }
  void StopSource() override {
    InUse = false;
    ++Stops;
  }
  void ProduceBlock(uint8_t*& buffer, uint32_t& bytes) override {
    if (BlockDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(BlockDelayMs));
    if (Endless) {
      Zeros.assign(std::min(bytes, MaxBlock), 0);
      buffer = Zeros.data();
      bytes = static_cast<uint32_t>(Zeros.size());
      return;
    }
    size_t n = std::min<size_t>({bytes, MaxBlock, Data.size() - Pos});
    buffer = Data.data() + Pos;
    Pos += n;
    bytes = static_cast<uint32_t>(n);
  }
  bool PositionAtSample(int64_t& sample) override {
    Pos = std::min<size_t>(Data.size(), static_cast<size_t>(sample) * FrameBytes);
    return true;
  }

 private:
  std::vector<uint8_t> Data;
  std::vector<uint8_t> Zeros;
  size_t Pos = 0;
  uint32_t BitsValue, ChannelsValue, RateValue;
};

// Runs main-thread steps until done() or the timeout; true when done() became true.
inline bool PumpUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    WaitForSynchronize(std::chrono::milliseconds(5));
  }
  return true;
}

// Runs one complete run of the sink; returns its failure text (empty on success).
inline std::string RunToEnd(TAuOutput& sink) {
  std::atomic<int> done{0};
  sink.OnDone = [&](TAuComponent*) { ++done; };
  sink.StartOutput();
  EXPECT_TRUE(PumpUntil([&] { return done > 0; }));
  sink.OnDone = nullptr;
  return sink.GetFailureText();
}

// Runs main-thread steps for a while (to see that nothing more arrives).
inline void PumpFor(std::chrono::milliseconds time) {
  auto end = std::chrono::steady_clock::now() + time;
  while (std::chrono::steady_clock::now() < end) WaitForSynchronize(std::chrono::milliseconds(5));
}

// Interleaved 16-bit sine, little-endian.
inline std::vector<uint8_t> Sine16(int frames, int channels, int rate, double hz = 440.0,
                                   double amplitude = 12000.0) {
  std::vector<uint8_t> out(static_cast<size_t>(frames) * channels * 2);
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      double v = amplitude * std::sin(2 * M_PI * hz * (c + 1) * i / rate);
      auto s = static_cast<int16_t>(std::lround(v));
      size_t at = (static_cast<size_t>(i) * channels + c) * 2;
      out[at] = static_cast<uint8_t>(s);
      out[at + 1] = static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8);
    }
  }
  return out;
}

inline uint32_t U32At(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

inline uint16_t U16At(const std::string& bytes, size_t at) {
  uint16_t v = 0;
  std::memcpy(&v, bytes.data() + at, 2);
  return v;
}

// Marks the test's thread as the main thread once for the whole test program.
class MainThreadEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { InitMainThread(); }
};

}  // namespace qc::test
