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

/// The largest distance, in tolerances, from the fitted surface of `data` to `other` halfway
/// between the usable records and their neighbours, diagonal ones included
/// (ParameterNeighbours::AroundDiagonally): the point of `data` halfway between the pair's
/// parameters on it, to its foot on `other`, sought from halfway between the pair's
/// `otherParameters` (by slot), so that two fits of the records that parametrize them apart are
/// compared where the same records put them. The foot, not the point there: two surfaces that
/// both keep to a shape slide along it apart, as their parameters do: on scattered heights under
/// Area, a smoothed trial of even knots and the surface of the inserted knots, both within a third
/// of a tolerance of the shape, lay 7.6 tolerances apart point to point, 1.9 foot to foot. NaN
/// where either surface is not finite there.
double FarthestApartBetweenRecords(const BSSF_Data& data, const PointSurface& other,
                                   const std::vector<Point<2>>& otherParameters);

}  // namespace knotfit
