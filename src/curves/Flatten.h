#pragma once

#include "curves/BSplineCurve.h"

namespace knotfit {

/// Halves knot spans until each control point is within `tolerance` of the curve at its knot
/// average. It gives up after 16 halvings, for a jump or a tolerance of 0 is never met.
template <int N>
void Flatten(BSplineCurve<Point<N>>& curve, double tolerance);

}  // namespace knotfit
