#pragma once

#include <optional>

#include "surfacefit/Boundaries.h"

namespace knotfit {

/// The bilinearly blended Coons patch of four boundaries, formed on their control points: the
/// surface of the degree and knots of `vMin` along u and of `uMax` along v whose net blends the
/// boundaries' control points, each at its knot average, and subtracts the bilinear patch of the
/// corners. Opposite boundaries must share degree and knots. Nothing when they do not, or when a
/// domain has no length.
std::optional<PointSurface> CoonsPatch(const BoundaryCurve& vMin, const BoundaryCurve& uMax,
                                       const BoundaryCurve& vMax, const BoundaryCurve& uMin);

/// Gives every record the parameters of its projection onto the Coons patch of the four
/// boundaries. Returns whether it did; false, changing nothing, when an edge has no boundary or
/// the patch cannot be formed.
bool ParamByCoonsPatch(BSSF_Data& data, const SurfaceBoundaries& boundaries);

}  // namespace knotfit
