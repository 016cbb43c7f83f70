#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

namespace knotfit {

/// The most times that a fit loop relaxes its tolerances, however slowly they grow.
inline constexpr int kMostRelaxations = 1000;

/// Whether a fit that failed at `tolerance` may be tried again at `relaxed`. Only a finite step
/// upwards counts, so a loop of retries ends whatever the multiplicator and the limit are.
inline bool IsValidRelaxation(double tolerance, double relaxed, double limit) {
  return std::isfinite(relaxed) && relaxed > tolerance && relaxed <= limit;
}

/// The same for a tolerance that means no more than `bound` beyond it: the value in force, the
/// smaller of `relaxed` and `bound`, is what may not pass the limit.
inline bool IsValidRelaxation(double tolerance, double relaxed, double bound, double limit) {
  return IsValidRelaxation(tolerance, relaxed, std::numeric_limits<double>::infinity()) &&
         std::min(relaxed, bound) <= limit;
}

}  // namespace knotfit
