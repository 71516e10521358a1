// The main of every bench program: the command line selects the benchmarks, the reporter keeps
// their fastest times, and the program prints its ratios from them.
#pragma once

#include <benchmark/benchmark.h>

#include "bench/bench_reporter.h"

// Setup() runs once the command line is accepted; what it returns lives while the benchmarks run
// (the scene they draw in) and is gone before Summary(Reporter) prints. 1 on unknown arguments.
template <class TSetup, class TSummary>
int VzBenchMain(int argc, char** argv, TSetup&& Setup, TSummary&& Summary) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TVzBenchReporter reporter;
  {
    [[maybe_unused]] const auto fixture = Setup();
    benchmark::RunSpecifiedBenchmarks(&reporter);
  }
  Summary(static_cast<const TVzBenchReporter&>(reporter));
  benchmark::Shutdown();
  return 0;
}

template <class TSummary>
int VzBenchMain(int argc, char** argv, TSummary&& Summary) {
  return VzBenchMain(
      argc, argv, [] { return 0; }, Summary);  // nothing to set up
}
