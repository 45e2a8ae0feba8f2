#pragma once
// Checks on recorded PCM for the sound tests: decoding, the dominant frequency, silent runs and
// breaks in a pure tone.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qc::test {

// Decodes one channel of interleaved PCM (8-bit unsigned, 16/24-bit signed little-endian) to
// values in [-1, 1). Incomplete trailing frames are ignored.
std::vector<double> DecodePcmChannel(const std::uint8_t* data, std::size_t bytes, unsigned bits,
                                     unsigned channels, unsigned channel = 0);

// The frequency in [lowHz, highHz], in steps of stepHz, with the most energy in samples.
double DominantFrequency(const std::vector<double>& samples, double rate, double lowHz = 50,
                         double highHz = 8000, double stepHz = 10);

// Length in seconds of the longest run of samples whose magnitude stays below threshold.
double LongestSilence(const std::vector<double>& samples, double rate, double threshold = 0.01);

// For a pure tone of frequencyHz: the largest deviation, relative to the tone's peak, of a sample
// from what its two predecessors predict (x[n] = 2cos(w)x[n-1] - x[n-2]). Small (quantisation
// only) for an unbroken tone; a splice of two stretches of different phase shows up large.
double LargestToneBreak(const std::vector<double>& samples, double rate, double frequencyHz);

// The data of a canonical PCM WAV file (RIFF/WAVE with "fmt " and "data" chunks).
struct WavData {
  unsigned Channels = 0;
  unsigned Rate = 0;
  unsigned Bits = 0;
  std::uint32_t DataBytes = 0;  // as the header says
  std::string Data;             // the data chunk's bytes
};
// Throws std::runtime_error when the file is not such a WAV.
WavData ReadWav(const std::string& path);

}  // namespace qc::test
