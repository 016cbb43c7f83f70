#pragma once

#include "basis/KnotVector.h"
#include "surfacefit/BSSF_Data.h"
#include "surfacefit/FitDirection.h"

namespace knotfit {

/// Whether the knots of a direction split its domain into spans of more than one width, as
/// halving some spans and not others leaves them.
bool HasUnevenKnots(const FitDirection& along);

/// The knots of `along` spread evenly over its domain for `count` control points, closed as it is.
KnotVector EvenKnots(const FitDirection& along, int count);

/// The largest distance, in tolerances, between the fitted surface of `data` and `other` halfway
/// between the usable records and their neighbours, diagonal ones included
/// (ParameterNeighbours::AroundDiagonally). NaN where either surface is not finite there.
double FarthestApartBetweenRecords(const BSSF_Data& data, const PointSurface& other);

}  // namespace knotfit
