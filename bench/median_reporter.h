// What the benchmarks share: a console reporter that keeps each run's time per
// iteration (the median when repeated) for the ratios printed after the table, and a
// main that repeats every benchmark five times, since ratios of single runs swing with
// the machine's load.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace tv::bench {

class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      std::string name = r.run_name.str();
      if (r.run_type == Run::RT_Aggregate ? r.aggregate_name == "median" : !ns_.count(name))
        ns_[name] = r.GetAdjustedRealTime();
    }
  }

 protected:
  // Nanoseconds per iteration of `name`; 0 when it did not run.
  double ns(const std::string& name) const {
    auto it = ns_.find(name);
    return it == ns_.end() ? 0.0 : it->second;
  }
  // a / b, or 0 when either did not run.
  double ratio(const std::string& a, const std::string& b) const {
    return ns(a) > 0 && ns(b) > 0 ? ns(a) / ns(b) : 0.0;
  }

 private:
  std::map<std::string, double> ns_;
};

// Runs the registered benchmarks, median of five repetitions unless the command line
// says otherwise, and reports to `reporter`.
inline int RunMedianOfFive(int argc, char** argv, MedianReporter& reporter) {
  std::vector<char*> args(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=5";
  std::string aggregates = "--benchmark_report_aggregates_only=true";
  args.insert(args.begin() + 1, {repetitions.data(), aggregates.data()});
  argc = static_cast<int>(args.size());
  benchmark::Initialize(&argc, args.data());
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace tv::bench
