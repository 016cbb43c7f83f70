#pragma once

#include <cmath>

namespace knotfit {

/// Whether a fit that failed at `tolerance` may be tried again at `relaxed`. Only a finite step
/// upwards counts, so a loop of retries ends whatever the multiplicator and the limit are.
inline bool IsValidRelaxation(double tolerance, double relaxed, double limit) {
  return std::isfinite(relaxed) && relaxed > tolerance && relaxed <= limit;
}

}  // namespace knotfit
