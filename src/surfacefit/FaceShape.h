#pragma once

#include <cmath>

#include "basis/ParameterDomain.h"
#include "geometry/Point.h"

namespace knotfit {

/// The measures of a triangle by which the fit judges it.
struct TriangleShape {
  /// A triangle whose longest edge, squared, exceeds this many times its area is too thin to tell
  /// anything about the surface.
  static constexpr double kSliverRatio = 40.0;

  double perimeter = 0.0;
  double area = 0.0;  ///< By Heron's formula; 0 for collinear corners, NaN for non-finite ones.
  double longestSquared = 0.0;

  /// True also when a NaN leaves the area unknown.
  bool IsSliver() const { return !(longestSquared <= kSliverRatio * area); }
};

template <int N>
TriangleShape ShapeOf(const Point<N>& p0, const Point<N>& p1, const Point<N>& p2);

/// `t` moved by whole periods of a closed domain to within half a period of `previous`; of two
/// equally near places the lower one. Corners of one face lie close together, so this undoes the
/// wrap of those beyond the seam. Open domains and NaNs leave `t` as it is.
double UnwrapNear(const ParameterDomain& domain, double t, double previous);

}  // namespace knotfit
