/*
 * Turns recording progress into one status line and prints it at a limited rate. FormatStatus
 * builds the text from a TRecordStatus. TStatusPrinter::Update drops calls that come too soon
 * after the last printed one, going by the elapsed time inside the status rather than a clock of
 * its own. On a terminal it rewrites a single line in place; elsewhere it prints each line anew.
 * Finish ends a line left open, so later output starts on a line of its own.
 */
#include "cli/status_line.h"

#include "core/translate.h"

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
  // A negative time counts as zero and fractions are dropped, so 3725.8 s shows as 1:02:05.
  const auto seconds = static_cast<uint64_t>(s.ElapsedSeconds < 0 ? 0 : s.ElapsedSeconds);
  char clock[64];
  std::snprintf(clock, sizeof clock, "%llu:%02llu:%02llu",
                static_cast<unsigned long long>(seconds / 3600),
                static_cast<unsigned long long>(seconds / 60 % 60),
                static_cast<unsigned long long>(seconds % 60));
  std::string line =
      FillIn(Tr("Cli", "%1  captured %2  written %3  waiting %4  dropped %5  %6"),
             {clock, std::to_string(s.FramesCaptured), std::to_string(s.FramesWritten),
              std::to_string(s.FramesWaiting), std::to_string(s.FramesDropped), Size(s.FileBytes)});
  if (s.Sound) {
    char soundSeconds[32];
    std::snprintf(soundSeconds, sizeof soundSeconds, "%.1f", s.SoundSeconds);
    line += FillIn(Tr("Cli", "  sound %1 s  overruns %2"),
                   {soundSeconds, std::to_string(s.SoundOverruns)});
    if (s.SoundPaddedSeconds > 0) {
      char padded[32];
      std::snprintf(padded, sizeof padded, "%.2f", s.SoundPaddedSeconds);
      line += FillIn(Tr("Cli", "  padded %1 s"), {padded});
    }
  }
  return line;
}

void TStatusPrinter::Update(const TRecordStatus& status) {
  const double period = Terminal ? kTerminalPeriod : kLogPeriod;
  // A negative LastPrinted lets the first update through. With the one-second log period, updates
  // at 0.0, 0.5 and 1.0 s print only at 0.0 and 1.0.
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
  // Only the terminal form leaves its line without a newline.
  if (LineOpen) std::fputc('\n', To);
  LineOpen = false;
  std::fflush(To);
}

}  // namespace qc::cli
