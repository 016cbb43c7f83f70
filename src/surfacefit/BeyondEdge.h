#pragma once

#include "geometry/Point.h"
#include "surfacefit/BSSF_Data.h"

namespace knotfit {

/// Tells a record that a surface falls short of from one that strays from it.
///
/// Where the first crude solves of a fit leave a corner of the data without a record that holds
/// it, the surface ends short of the corner record, whose foot then lies on the surface's edge: far
/// off, beside neighbours that the surface meets, it looks like a spike and takes the outlier
/// allowance, and nothing brings the surface out to it again. Such a record lies on the surface as
/// it would continue past that edge, where a spike lies off the surface: the fit must reach it.

/// How many tolerances off the surface's continuation a record may lie and still continue it: as
/// near as an open curve's end point must lie to the line through its next two points.
inline constexpr double kOffContinuation = 3.0;

/// How many tolerances past the edge the surface must fall short of a record. A record only a
/// little past the edge, but beyond tolerance, is a spike there as anywhere else; taking such
/// records in too cost part tubes more control points with no record nearer.
inline constexpr double kShortOfEdge = 2.0;

/// Whether `point`, measured at `uv` on `surface` over `domain`, lies past an open edge of the
/// domain that `uv` lies on, by more than `kShortOfEdge` times `tolerance` along the surface's
/// tangent plane at `uv`, and within `kOffContinuation` times `tolerance` of that plane. A `uv`
/// beyond an open edge is measured at the edge.
bool FallsShortOf(const PointSurface& surface, const SurfaceDomain& domain, Point<2> uv,
                  const Point<3>& point, double tolerance);

}  // namespace knotfit
