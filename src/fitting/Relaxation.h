#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

#include "geometry/Point.h"

namespace knotfit {

/// The tolerance beyond which a group of points whose box runs from `lo` to `hi` means no more: the
/// diagonal of that box, at any scale, and 1 for points that all coincide, whose box has none.
/// A fit's data cut their groups' tolerances to it, and its relaxation stops there.
template <int N>
double ToleranceBound(const Point<N>& lo, const Point<N>& hi) {
  const double diagonal = Distance(lo, hi);
  return diagonal == 0.0 ? 1.0 : diagonal;
}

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
