#pragma once
// A console reporter that also keeps each benchmark's real time per iteration (milliseconds),
// so that a benchmark program can print ratios between figures measured in the same run.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace qc::bench {

class TCollectingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && !r.error_occurred)
        Ms[r.run_name.function_name] = r.GetAdjustedRealTime();  // all in milliseconds
    ConsoleReporter::ReportRuns(runs);
  }
  // Milliseconds per iteration of a benchmark by its registered name; 0 when it did not run.
  double Time(const std::string& name) const {
    const auto it = Ms.find(name);
    return it == Ms.end() ? 0 : it->second;
  }

 private:
  std::map<std::string, double> Ms;
};

}  // namespace qc::bench
