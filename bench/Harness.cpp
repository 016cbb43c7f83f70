#include "Harness.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>

namespace knotfit::bench {
namespace {

double Seconds(const Work& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  benchmark::ClobberMemory();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class FigureTable : public benchmark::BenchmarkReporter {
 public:
  bool ReportContext(const Context&) override {
    std::printf("%-76s %9s %8s\n", "figure", "measured", "at most");
    return true;
  }

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const double value = run.counters.at("value");
      const double target = run.counters.at("target");
      std::printf("%-76s %9.2f", run.run_name.function_name.c_str(), value);
      if (target != kNoTarget) std::printf(" %8.2f%s", target, value <= target ? "" : "  MISSED");
      std::printf("\n");
      std::fflush(stdout);
    }
  }
};

}  // namespace

Figure::Figure(const std::string& name, double target, const std::function<double()>& measure) {
  benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& state) {
    while (state.KeepRunning()) state.counters["value"] = measure();
    state.counters["target"] = target;
  })->Iterations(1);
}

double TimeRatio(const Work& subject, const Work& reference) {
  constexpr int kLeastRounds = 3;
  constexpr double kLeastSeconds = 1.0;
  double bestSubject = std::numeric_limits<double>::infinity();
  double bestReference = bestSubject;
  double spent = 0.0;
  for (int round = 0; round < kLeastRounds || spent < kLeastSeconds; ++round) {
    spent += Seconds([&] {
      bestSubject = std::min(bestSubject, Seconds(subject));
      bestReference = std::min(bestReference, Seconds(reference));
    });
  }
  return bestSubject / bestReference;
}

}  // namespace knotfit::bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  knotfit::bench::FigureTable table;
  benchmark::RunSpecifiedBenchmarks(&table);
}
