#pragma once

#include <cfloat>
#include <cmath>

#include "geometry/Point.h"

namespace knotfit {

/// Whether a squared distance keeps its digits: below this its squares lose them or vanish.
inline bool IsFaithfulSquare(double squared) {
  return squared > DBL_MIN / DBL_EPSILON && squared <= DBL_MAX;
}

/// The distance between two points at any scale. Where the squares would underflow or overflow
/// it is taken without squaring; elsewhere it is the plain root of the summed squares.
inline double PointDistance(const Point<3>& a, const Point<3>& b) {
  const double squared = DistPow(a, b, 2);
  if (IsFaithfulSquare(squared)) return std::sqrt(squared);
  return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

}  // namespace knotfit
