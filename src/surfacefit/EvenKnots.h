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

/// The largest distance, in tolerances, between the fitted surface of `data` and `other` halfway
/// between the usable records and their neighbours, diagonal ones included
/// (ParameterNeighbours::AroundDiagonally): each surface is taken halfway between the pair's
/// parameters on it, those of `data` on its own and `otherParameters` (by slot) on `other`, so
/// that two fits of the records that parametrize them apart are compared where the same records
/// put them. NaN where either surface is not finite there.
double FarthestApartBetweenRecords(const BSSF_Data& data, const PointSurface& other,
                                   const std::vector<Point<2>>& otherParameters);

}  // namespace knotfit
