// A benchmark main that prints, after the usual table, each figure as a ratio of the floor measured in
// the same run. Benchmarks of one group share a prefix: "BM_<Group>_...Floor..." is the floor, every
// other "BM_<Group>_..." is compared with it (except those that report a "ratio" counter of their own,
// measured against their floor iteration by iteration).
#pragma once

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace tamri::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal; counters as columns with their names.
  RatioReporter() : ConsoleReporter(::isatty(::fileno(stdout)) ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      // A benchmark that measures its own floor in the same iterations reports its own ratio.
      if (run.counters.count("ratio") != 0) continue;
      times_.emplace_back(run.benchmark_name(), run.GetAdjustedRealTime());
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::map<std::string, double> floors;
    auto group_of = [](const std::string& name) {
      const auto first = name.find('_');
      const auto second = name.find('_', first + 1);
      return name.substr(0, second);
    };
    for (const auto& [name, t] : times_) {
      if (name.find("Floor") != std::string::npos && floors.count(group_of(name)) == 0) floors[group_of(name)] = t;
    }
    std::printf("\nratios against the floor of the same run:\n");
    for (const auto& [name, t] : times_) {
      if (name.find("Floor") != std::string::npos) continue;
      auto it = floors.find(group_of(name));
      if (it == floors.end() || it->second <= 0) continue;
      std::printf("  %-60s %8.2fx\n", name.c_str(), t / it->second);
    }
  }

 private:
  std::vector<std::pair<std::string, double>> times_;
};

}  // namespace tamri::bench

#define TAMRI_BENCHMARK_MAIN()                      \
  int main(int argc, char** argv) {                 \
    ::benchmark::Initialize(&argc, argv);           \
    ::tamri::bench::RatioReporter reporter;         \
    ::benchmark::RunSpecifiedBenchmarks(&reporter); \
    ::benchmark::Shutdown();                        \
    return 0;                                       \
  }
