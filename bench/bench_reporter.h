// Console output as usual, plus the fastest CPU time per iteration of every benchmark by its
// registered name, so a program can print its ratios against a peer or a limit of the same run.
// CPU rather than wall time: the machines are shared, and waiting for a core is not the code's
// cost.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

class TVzBenchReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& Runs) override {
    ConsoleReporter::ReportRuns(Runs);
    for (const Run& run : Runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) continue;
      const double seconds = run.cpu_accumulated_time / static_cast<double>(run.iterations);
      auto [it, fresh] = m_Best.try_emplace(run.run_name.function_name, seconds);
      if (!fresh) it->second = std::min(it->second, seconds);
    }
  }

  // Seconds per iteration; 0 when the benchmark was filtered out.
  double Best(const std::string& Name) const {
    const auto it = m_Best.find(Name);
    return it == m_Best.end() ? 0.0 : it->second;
  }

 private:
  std::map<std::string, double> m_Best;
};
