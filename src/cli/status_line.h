#pragma once
// quillo-cli record's status while it records: one line updated in place on a terminal, a line
// a second otherwise (a log, a pipe).

#include <cstdint>
#include <cstdio>
#include <string>

namespace qc::cli {

struct TRecordStatus {
  double ElapsedSeconds = 0;
  uint64_t FramesCaptured = 0;
  uint64_t FramesWritten = 0;
  uint64_t FramesWaiting = 0;  // in the frame store
  uint64_t FramesDropped = 0;  // none by design: a full store stops capture instead
  uint64_t FileBytes = 0;
  bool Sound = false;  // the fields below count
  double SoundSeconds = 0;
  uint64_t SoundOverruns = 0;
  double SoundPaddedSeconds = 0;  // silence where the source gave nothing; shown when not 0
};

// "0:01:23  captured 2490  written 2488  waiting 2  dropped 0  12.3 MB  sound 83.0 s  overruns 0",
// then "  padded 0.12 s" when silence was put in
std::string FormatStatus(const TRecordStatus& status);

class TStatusPrinter {
 public:
  // terminal: rewrite one line in place; otherwise print a line at most once a second.
  TStatusPrinter(std::FILE* to, bool terminal) : To(to), Terminal(terminal) {}
  // Prints the status when it is time to.
  void Update(const TRecordStatus& status);
  // Ends the line in place, so what follows starts on a line of its own.
  void Finish();

 private:
  std::FILE* To;
  bool Terminal;
  bool LineOpen = false;
  double LastPrinted = -1;
};

}  // namespace qc::cli
