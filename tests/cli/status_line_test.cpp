// quillo-cli record's status line: its fields, and how often and how it is printed on a terminal
// and elsewhere.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cli/status_line.h"

namespace qc::cli {
namespace {

TEST(StatusLine, Fields) {
  struct TCase {
    TRecordStatus Status;
    const char* Expected;
  };
  TRecordStatus zero;
  TRecordStatus full;
  full.ElapsedSeconds = 3723.9;  // 1:02:03, not rounded up
  full.FramesCaptured = 111690;
  full.FramesWritten = 111688;
  full.FramesWaiting = 2;
  full.FileBytes = 12'345'678'901;
  full.Sound = true;
  full.SoundSeconds = 3723.86;
  full.SoundOverruns = 3;
  TRecordStatus megabytes;
  megabytes.FileBytes = 999'950;  // would round to 1000.0 kB
  megabytes.Sound = true;
  TRecordStatus padded = megabytes;
  padded.SoundPaddedSeconds = 1.234;  // silence put where the source gave nothing
  TRecordStatus kilobytes;
  kilobytes.FileBytes = 999'949;

  kilobytes.ElapsedSeconds = -1;  // a clock that went back shows 0
  for (const TCase& c : {
           TCase{zero, "0:00:00  captured 0  written 0  waiting 0  dropped 0  0.0 kB"},
           TCase{full,
                 "1:02:03  captured 111690  written 111688  waiting 2  dropped 0  12.35 GB  sound "
                 "3723.9 s  "
                 "overruns 3"},
           TCase{megabytes,
                 "0:00:00  captured 0  written 0  waiting 0  dropped 0  1.0 MB  sound 0.0 s  "
                 "overruns 0"},
           TCase{kilobytes, "0:00:00  captured 0  written 0  waiting 0  dropped 0  999.9 kB"},
           TCase{padded,
                 "0:00:00  captured 0  written 0  waiting 0  dropped 0  1.0 MB  sound 0.0 s  "
                 "overruns 0  padded 1.23 s"},
       }) {
    EXPECT_EQ(FormatStatus(c.Status), c.Expected);
  }
}

// What a printer wrote to its file.
std::string Printed(std::FILE* f) {
  std::fflush(f);
  std::string text;
  std::rewind(f);
  for (int ch; (ch = std::fgetc(f)) != EOF;) text.push_back(static_cast<char>(ch));
  return text;
}

TEST(StatusLine, TerminalRewritesOneLineInPlace) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  TStatusPrinter printer(f, true);
  TRecordStatus s;
  printer.Update(s);
  s.ElapsedSeconds = 0.1;  // too soon: not printed
  s.FramesCaptured = 9;
  printer.Update(s);
  s.ElapsedSeconds = 1.0;
  printer.Update(s);
  printer.Finish();
  printer.Finish();  // a second end adds nothing
  EXPECT_EQ(Printed(f),
            "\r" + FormatStatus(TRecordStatus{}) + "\x1b[K\r" + FormatStatus(s) + "\x1b[K\n");
  std::fclose(f);
}

TEST(StatusLine, ElsewhereALineASecond) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  TStatusPrinter printer(f, false);
  TRecordStatus s;
  std::string expected;
  for (double t : {0.0, 0.5, 0.99, 1.0, 1.6, 2.1}) {
    s.ElapsedSeconds = t;
    printer.Update(s);
  }
  for (double t : {0.0, 1.0, 2.1}) {
    s.ElapsedSeconds = t;
    expected += FormatStatus(s) + "\n";
  }
  printer.Finish();  // no line is open
  EXPECT_EQ(Printed(f), expected);
  std::fclose(f);
}

}  // namespace
}  // namespace qc::cli
