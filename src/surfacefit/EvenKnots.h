#pragma once

#include <vector>

#include "basis/KnotVector.h"
#include "surfacefit/BSSF_Data.h"
#include "surfacefit/FitDirection.h"

namespace knotfit {

/// The knots of `along` spread evenly over its domain for `count` control points, closed as it is.
KnotVector EvenKnots(const FitDirection& along, int count);

/// The largest distance, in tolerances, between the fitted surface of `data` and `other` halfway
/// between the usable records and their neighbours, diagonal ones included
/// (ParameterNeighbours::AroundDiagonally): each surface is taken halfway between the pair's
/// parameters on it, those of `data` on its own and `otherParameters` (by slot) on `other`, so
/// that two fits of the records that parametrize them apart are compared where the same records
/// put them. NaN where either surface is not finite there.
double FarthestApartBetweenRecords(const BSSF_Data& data, const PointSurface& other,
                                   const std::vector<Point<2>>& otherParameters);

}  // namespace knotfit
