#pragma once

#include <vector>

#include "basis/KnotVector.h"
#include "surfacefit/BSSF_Data.h"
#include "surfacefit/FitDirection.h"

namespace knotfit {

/// The knots of `along` spread evenly over its domain for `count` control points, closed as it is.
KnotVector EvenKnots(const FitDirection& along, int count);

/// `surface` on the knots of `base` along `direction`: each of its control points there the
/// surface's net along `direction` taken at that control point's knot average, across as it is
/// (a spline through the net's columns, sampled where each new control point has the most
/// weight). Within the hull of the net, so no wilder than it. Empty where `base` is of another
/// degree or closedness, or an average lies outside the surface's domain.
PointSurface OnOtherKnots(const PointSurface& surface, Direction direction,
                          const BSplineBase& base);

}  // namespace knotfit
