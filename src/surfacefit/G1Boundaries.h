#pragma once

#include "surfacefit/BSS_Fitter.h"
#include "surfacefit/Boundaries.h"

namespace knotfit {

/// The outcomes of meeting the boundary normals, valued as the exported fitter's results.
enum G1Result : int {
  kG1Met = 0,
  kG1Cancelled = 1,      ///< The host answered 0 to a query during a strip fit.
  kG1SurfaceFailed = 3,  ///< The surface fit around the fixed strips failed.
  kG1NormalsMissed = 4,  ///< A strip fit failed at every normal tolerance allowed.
};

/// How far the tangent planes may miss the normals, as a sine, and how it may grow.
struct G1Tolerance {
  double value = 0.001;  ///< Multiplied by each failed attempt.
  double multiplicator = 3.0;
  double limit = 0.0;
};

/// Writes the strips fitted for the edges along `direction` that have normals into the rows next
/// to those edges of the fitted surface's net.
void ApplyG1Strips(BSS_Fitter& fitter, const SurfaceBoundaries& boundaries, Direction direction,
                   const std::array<BoundaryCurve, kNrEdges>& strips);

/// Fixes, in a new constraint grid, the outer row of each edge with a boundary to `edges` and the
/// next row of each edge with normals to `strips`.
void SetBoundaryConstraints(BSS_Fitter& fitter, const SurfaceBoundaries& boundaries,
                            const std::array<BoundaryCurve, kNrEdges>& edges,
                            const std::array<BoundaryCurve, kNrEdges>& strips);

/// One attempt on the surface that the driver fitted: fits the strips of each pair of opposite
/// edges with normals (twice when both pairs have some, the second time with the inner corners
/// fixed), writes them and their knots into the surface, fixes boundary rows and strips, and fits
/// the rest of the surface again with the driver's functionals and inserter. Without a fitted
/// surface of the data's size the attempt fails as the surface fit does.
G1Result FitG1Boundaries(BSS_Fitter& fitter, const SurfaceBoundaries& boundaries,
                         double normalTolerance);

/// Repeats FitG1Boundaries from the surface the driver fitted, multiplying the normal tolerance
/// after each attempt whose strips missed, as long as the product is finite, larger and within the
/// limit. The tolerance then holds the last product. A tolerance not above 0 is missed at once.
G1Result FitG1(BSS_Fitter& fitter, const SurfaceBoundaries& boundaries, G1Tolerance& tolerance);

}  // namespace knotfit
