#pragma once
// Helpers of the AVI writer tests: known frames, and reading files back with ffprobe/ffmpeg.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "video/avi_compressor.h"

namespace qc::test {

// A 24-bit bottom-up frame (rows padded to 4 bytes) whose every pixel depends on its position
// and on index, and whose top and bottom differ, so a frame shown upside down is caught.
std::vector<uint8_t> MakeFrame(uint32_t width, uint32_t height, int index);

// Rows of a frame of MakeFrame turned into what a decoder gives: top row first, no padding.
std::vector<uint8_t> TopDown(const std::vector<uint8_t>& frame, uint32_t width, uint32_t height);

// The parameters the recording preparation uses, for a codec chosen by id.
TAVIStreamParams StreamParams(uint32_t width, uint32_t height, uint32_t rate);

// ffprobe's view of the first video stream (frames counted by reading the packets):
// codec_name, width, height, r_frame_rate, nb_read_frames, TAG:title.
std::map<std::string, std::string> ProbeVideo(const std::string& file);

// All frames decoded by ffmpeg as bgr24, top row first, one after the other.
std::string DecodeFrames(const std::string& file, std::string* errors = nullptr);

// Peak signal-to-noise ratio in dB of b against a (same size).
double Psnr(const uint8_t* a, const uint8_t* b, size_t size);

// The little-endian 32-bit field of bytes at at.
uint32_t U32At(const std::string& bytes, size_t at);

// Runs body in a child process; returns its exit code, or 128 + the signal that ended it (a
// writer killed midway).
int RunInChild(const std::function<int()>& body);

// Number of times text occurs in bytes.
int CountOf(const std::string& bytes, const std::string& text);

}  // namespace qc::test
