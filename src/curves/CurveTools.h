#pragma once

#include "curves/BSplineCurve.h"

/// Operations on B-spline curves over points.
namespace knotfit::CurveTools {

/// Inserts into each curve the knots of the other that it lacks, and returns whether they then have
/// the same knots. Curves that differ in degree, domain or closedness stay as they are.
template <int N>
bool MakeCompatible(BSplineCurve<Point<N>>& a, BSplineCurve<Point<N>>& b);

/// Shears a closed curve in proportion to its parameter, so that each period is the one before it
/// translated by `drift`. The curve gains an overlap point. An open curve stays as it is.
template <int N>
void AddLinearDrift(BSplineCurve<Point<N>>& curve, const Vector<N>& drift);

}  // namespace knotfit::CurveTools
