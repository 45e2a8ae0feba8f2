/*
 * Makes known test frames and reads written AVI files back through the external ffprobe and ffmpeg
 * programs. MakeFrame gives bottom-up, padded 24-bit rows, and TopDown turns them into the
 * top-down, unpadded bgr24 that DecodeFrames returns, so Psnr or memcmp can compare the two.
 * ProbeVideo turns ffprobe's key=value lines into a map.
 */
#include "video/avi_test_util.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <sstream>

#include "support/process.h"

namespace qc::test {

std::vector<uint8_t> MakeFrame(uint32_t width, uint32_t height, int index) {
  // Rows are rounded up to 4 bytes: width 161 gives 483 bytes, padded to 484.
  const size_t stride = ((size_t{width} * 3 + 3) / 4) * 4;
  std::vector<uint8_t> frame(stride * height, 0xEE);  // padding bytes stand out
  for (uint32_t y = 0; y < height; ++y) {             // y counts from the top
    // Bottom-up storage: the top row (y = 0) is the last row in memory.
    uint8_t* row = frame.data() + (height - 1 - y) * stride;
    for (uint32_t x = 0; x < width; ++x) {
      // Smooth gradients with a moving edge: a lossy codec keeps them recognisable.
      row[3 * x + 0] = static_cast<uint8_t>(x * 255 / width);   // blue
      row[3 * x + 1] = static_cast<uint8_t>(y * 255 / height);  // green
      // Red is a half-width band that moves 4 pixels per index, so consecutive frames differ.
      row[3 * x + 2] = static_cast<uint8_t>((x + 4 * index) % width < width / 2 ? 40 : 220);
      // Only the top eighth gets this green pattern, which makes the top and bottom differ.
      if (y < height / 8) row[3 * x + 1] = static_cast<uint8_t>(255 - (x + index) % 7);
    }
  }
  return frame;
}

std::vector<uint8_t> TopDown(const std::vector<uint8_t>& frame, uint32_t width, uint32_t height) {
  const size_t stride = ((size_t{width} * 3 + 3) / 4) * 4;
  std::vector<uint8_t> out(size_t{width} * 3 * height);
  for (uint32_t y = 0; y < height; ++y)
    std::memcpy(out.data() + y * width * 3, frame.data() + (height - 1 - y) * stride, width * 3);
  return out;
}

TAVIStreamParams StreamParams(uint32_t width, uint32_t height, uint32_t rate) {
  TAVIStreamParams p;
  p.Width = width;
  p.Height = height;
  p.Rate = rate;
  p.KeyFrameEvery = static_cast<int32_t>(rate);
  p.Quality = -1;
  p.Name = "くいろくいろ♪";
  p.BytesPerSecond = 40960;
  p.Flags = 6;
  p.Compress = true;
  p.ShowDialog = true;
  p.BitCount = 24;
  return p;
}

std::map<std::string, std::string> ProbeVideo(const std::string& file) {
  auto r = RunProcess({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                       "-show_entries",
                       "stream=codec_name,codec_tag_string,width,height,r_frame_rate,nb_frames,"
                       "nb_read_frames:stream_tags=title",
                       "-of", "default=nw=1", file});
  std::map<std::string, std::string> fields;
  std::istringstream lines(r.Out);
  for (std::string line; std::getline(lines, line);) {
    const auto eq = line.find('=');
    // Lines without '=' are skipped, and a repeated key keeps its last value.
    if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
  }
  if (r.ExitCode != 0) fields["error"] = r.Err;
  return fields;
}

std::string DecodeFrames(const std::string& file, std::string* errors) {
  auto r = RunProcess({"ffmpeg", "-nostdin", "-v", "error", "-i", file, "-map", "0:v:0", "-f",
                       "rawvideo", "-pix_fmt", "bgr24", "-"});
  if (errors) *errors = r.Err;
  return r.Out;
}

double Psnr(const uint8_t* a, const uint8_t* b, size_t size) {
  double sum = 0;
  for (size_t i = 0; i < size; ++i) {
    const double d = double(a[i]) - double(b[i]);
    sum += d * d;
  }
  // Identical buffers (or size 0) would divide by zero, so 99 dB is returned instead.
  if (sum == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 / (sum / double(size)));
}

int RunInChild(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A signal is reported as 128 + its number, as shells do.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int CountOf(const std::string& bytes, const std::string& text) {
  int n = 0;
  // The search resumes one byte past each match, so overlaps count: "aa" occurs twice in "aaa".
  for (size_t at = bytes.find(text); at != std::string::npos; at = bytes.find(text, at + 1)) ++n;
  return n;
}

uint32_t U32At(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  // Reads from byte at + 3 down to at, so byte at becomes the lowest. bytes.at throws if the field
  // runs past the end.
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes.at(at + i));
  return v;
}

}  // namespace qc::test
