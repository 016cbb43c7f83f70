#pragma once

#include "basis/KnotVector.h"
#include "surfacefit/BSSF_Data.h"
#include "surfacefit/FitDirection.h"

namespace knotfit {

/// The knots of `along` spread evenly over its domain for `count` control points, closed as it is.
KnotVector EvenKnots(const FitDirection& along, int count);

/// The largest distance, in tolerances, between the fitted surface of `data` and `other` halfway
/// between the usable records and their neighbours, diagonal ones included
/// (ParameterNeighbours::AroundDiagonally). NaN where either surface is not finite there.
double FarthestApartBetweenRecords(const BSSF_Data& data, const PointSurface& other);

}  // namespace knotfit
