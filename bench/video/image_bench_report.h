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
  void ReportRuns(const std::vector<Run>& Runs) override {
    for (const Run& R : Runs)
      if (R.run_type == Run::RT_Iteration && !R.error_occurred)
        Ms[R.run_name.function_name] = R.GetAdjustedRealTime();  // all in milliseconds
    ConsoleReporter::ReportRuns(Runs);
  }
  // Milliseconds per iteration of a benchmark by its registered name; 0 when it did not run.
  double Time(const std::string& Name) const {
    const auto It = Ms.find(Name);
    return It == Ms.end() ? 0 : It->second;
  }

 private:
  std::map<std::string, double> Ms;
};

}  // namespace qc::bench
