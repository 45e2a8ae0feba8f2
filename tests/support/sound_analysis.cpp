/*
 * Turns recorded PCM into sample values and measures them: ReadWav pulls the format fields and the
 * data chunk out of a WAV file read with ReadFileBytes, and DecodePcmChannel turns one channel of
 * that data into doubles. The three measures work on those doubles. DominantFrequency runs a
 * Goertzel filter for each candidate frequency, LongestSilence finds the longest run of quiet
 * samples, and LargestToneBreak checks each sample against the two-term recurrence that a pure
 * sine obeys. The functions share no state, and the rate given to a measure must be the sample
 * rate of the decoded data for its seconds and hertz to hold.
 */
#include "support/sound_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>

#include "support/temp_dir.h"

namespace qc::test {

std::vector<double> DecodePcmChannel(const std::uint8_t* data, std::size_t bytes, unsigned bits,
                                     unsigned channels, unsigned channel) {
  std::vector<double> out;
  const std::size_t sampleBytes = bits / 8;
  const std::size_t frame = sampleBytes * channels;
  // A bits value below 8 (frame 0) or a channel past the last returns an empty vector; other
  // unsupported widths reach the throw below once one whole frame is present.
  if (frame == 0 || channel >= channels) return out;
  out.reserve(bytes / frame);
  // The test at + frame <= bytes drops a trailing partial frame, so 10 bytes of 16-bit stereo
  // (frame 4) give 2 samples.
  for (std::size_t at = 0; at + frame <= bytes; at += frame) {
    const std::uint8_t* p = data + at + channel * sampleBytes;
    switch (bits) {
      case 8:
        out.push_back((static_cast<int>(p[0]) - 128) / 128.0);
        break;
      case 16:
        out.push_back(static_cast<std::int16_t>(p[0] | (p[1] << 8)) / 32768.0);
        break;
      case 24: {
        // Sign-extends the 24-bit value by hand, so 0xFFFFFF becomes -1 and full scale maps to
        // [-1, 1).
        std::int32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
        if (v & 0x800000) v -= 0x1000000;
        out.push_back(v / 8388608.0);
        break;
      }
      default:
        throw std::invalid_argument("unsupported bits per sample");
    }
  }
  return out;
}

double DominantFrequency(const std::vector<double>& samples, double rate, double lowHz,
                         double highHz, double stepHz) {
  // Goertzel at each candidate frequency over (at most) the first second.
  const std::size_t n = std::min<std::size_t>(samples.size(), static_cast<std::size_t>(rate));
  // bestPower starts below any power, so the first candidate is taken; with lowHz above highHz no
  // candidate runs and 0 is returned.
  double best = 0, bestPower = -1;
  for (double f = lowHz; f <= highHz; f += stepHz) {
    const double coeff = 2 * std::cos(2 * std::numbers::pi * f / rate);
    double s1 = 0, s2 = 0;
    for (std::size_t i = 0; i < n; ++i) {
      double s0 = samples[i] + coeff * s1 - s2;
      s2 = s1;
      s1 = s0;
    }
    // The squared magnitude of the DFT term at f, taken from the last two filter states.
    double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    if (power > bestPower) {
      bestPower = power;
      best = f;
    }
  }
  return best;
}

double LongestSilence(const std::vector<double>& samples, double rate, double threshold) {
  std::size_t run = 0, longest = 0;
  for (double v : samples) {
    // A sample at or above threshold resets the run; the run is counted in samples and turned into
    // seconds by the rate.
    run = std::fabs(v) < threshold ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return static_cast<double>(longest) / rate;
}

double LargestToneBreak(const std::vector<double>& samples, double rate, double frequencyHz) {
  if (samples.size() < 3) return 0;
  double peak = 0;
  for (double v : samples) peak = std::max(peak, std::fabs(v));
  // An all-zero signal has no tone to break and would divide by zero below.
  if (peak == 0) return 0;
  const double c = 2 * std::cos(2 * std::numbers::pi * frequencyHz / rate);
  double worst = 0;
  // For a pure sine, x[i] = c*x[i-1] - x[i-2] holds exactly, so the residual measures departure;
  // dividing by peak makes the result independent of volume.
  for (std::size_t i = 2; i < samples.size(); ++i)
    worst = std::max(worst, std::fabs(samples[i] - c * samples[i - 1] + samples[i - 2]));
  return worst / peak;
}

WavData ReadWav(const std::string& path) {
  const std::string bytes = ReadFileBytes(path);
  auto u32 = [&](std::size_t at) {
    if (at + 4 > bytes.size()) throw std::runtime_error(path + ": truncated");
    std::uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  auto u16 = [&](std::size_t at) {
    if (at + 2 > bytes.size()) throw std::runtime_error(path + ": truncated");
    std::uint16_t v;
    std::memcpy(&v, bytes.data() + at, 2);
    return v;
  };
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
    throw std::runtime_error(path + ": not a RIFF/WAVE file");
  WavData wav;
  bool haveFmt = false;
  std::size_t at = 12;
  // Chunks are walked in file order; fewer than 8 bytes left at the end stop the walk.
  while (at + 8 <= bytes.size()) {
    const std::string id = bytes.substr(at, 4);
    const std::uint32_t size = u32(at + 4);
    if (id == "fmt ") {
      if (u16(at + 8) != 1) throw std::runtime_error(path + ": not PCM");
      wav.Channels = u16(at + 10);
      wav.Rate = u32(at + 12);
      wav.Bits = u16(at + 22);
      haveFmt = true;
    } else if (id == "data") {
      if (!haveFmt) throw std::runtime_error(path + ": data before fmt");
      wav.DataBytes = size;
      // substr clips to what the file holds, so in a truncated file Data can be shorter than
      // DataBytes.
      wav.Data = bytes.substr(at + 8, size);
      return wav;
    }
    // A chunk of odd size is followed by a pad byte, so a 9-byte chunk moves at by 8 + 9 + 1 = 18.
    at += 8 + size + (size & 1);
  }
  throw std::runtime_error(path + ": no data chunk");
}

}  // namespace qc::test
