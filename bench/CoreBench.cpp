#include <benchmark/benchmark.h>

#include "Harness.h"
#include "core/Notify.h"

namespace knotfit::bench {
namespace {

constexpr int kReports = 10000;

// Reports that print nothing stand in many inner loops; they must cost no allocation.
const Figure kSilentReports("core/silent Notify reports, allocations", 0, [] {
  return CountAllocations([] {
    for (int i = 0; i < kReports; ++i) {
      Notify("Solve", kWarning, "diagonal entry is zero");
      NotifyImpl("Input", kError) << "none-zero value outside physical area -> ignored"
                                  << std::endl;
    }
  });
});

}  // namespace
}  // namespace knotfit::bench
