#include "cli/status_line.h"

namespace qc::cli {

namespace {

// How often the line is rewritten on a terminal, and printed anew elsewhere, in seconds.
constexpr double kTerminalPeriod = 0.25;
constexpr double kLogPeriod = 1.0;

std::string Size(uint64_t bytes) {
  char text[32];
  // A unit changes where the smaller one would round up to 1000.0.
  if (bytes < 999'950)
    std::snprintf(text, sizeof text, "%.1f kB", double(bytes) / 1e3);
  else if (bytes < 999'950'000)
    std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / 1e6);
  else
    std::snprintf(text, sizeof text, "%.2f GB", double(bytes) / 1e9);
  return text;
}

}  // namespace

std::string FormatStatus(const TRecordStatus& s) {
  const auto seconds = static_cast<uint64_t>(s.ElapsedSeconds < 0 ? 0 : s.ElapsedSeconds);
  char text[256];
  int n = std::snprintf(
      text, sizeof text,
      "%llu:%02llu:%02llu  captured %llu  written %llu  waiting %llu  dropped %llu  %s",
      static_cast<unsigned long long>(seconds / 3600),
      static_cast<unsigned long long>(seconds / 60 % 60),
      static_cast<unsigned long long>(seconds % 60),
      static_cast<unsigned long long>(s.FramesCaptured),
      static_cast<unsigned long long>(s.FramesWritten),
      static_cast<unsigned long long>(s.FramesWaiting),
      static_cast<unsigned long long>(s.FramesDropped), Size(s.FileBytes).c_str());
  std::string line(text, static_cast<size_t>(n < 0 ? 0 : n));
  if (s.Sound) {
    n = std::snprintf(text, sizeof text, "  sound %.1f s  overruns %llu", s.SoundSeconds,
                      static_cast<unsigned long long>(s.SoundOverruns));
    line.append(text, static_cast<size_t>(n < 0 ? 0 : n));
    if (s.SoundPaddedSeconds > 0) {
      n = std::snprintf(text, sizeof text, "  padded %.2f s", s.SoundPaddedSeconds);
      line.append(text, static_cast<size_t>(n < 0 ? 0 : n));
    }
  }
  return line;
}

void TStatusPrinter::Update(const TRecordStatus& status) {
  const double period = Terminal ? kTerminalPeriod : kLogPeriod;
  if (LastPrinted >= 0 && status.ElapsedSeconds - LastPrinted < period) return;
  LastPrinted = status.ElapsedSeconds;
  const std::string line = FormatStatus(status);
  if (Terminal) {
    // Back to the line's start, the new text, and clear what a longer line left.
    std::fprintf(To, "\r%s\x1b[K", line.c_str());
    LineOpen = true;
  } else {
    std::fprintf(To, "%s\n", line.c_str());
  }
  std::fflush(To);
}

void TStatusPrinter::Finish() {
  if (LineOpen) std::fputc('\n', To);
  LineOpen = false;
  std::fflush(To);
}

}  // namespace qc::cli
