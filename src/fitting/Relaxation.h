#pragma once

#include <cmath>

namespace knotfit {

/// The most times that a fit loop relaxes its tolerances, however slowly they grow.
inline constexpr int kMostRelaxations = 1000;

/// Whether a fit that failed at `tolerance` may be tried again at `relaxed`. Only a finite step
/// upwards counts, so a loop of retries ends whatever the multiplicator and the limit are.
inline bool IsValidRelaxation(double tolerance, double relaxed, double limit) {
  return std::isfinite(relaxed) && relaxed > tolerance && relaxed <= limit;
}

}  // namespace knotfit
