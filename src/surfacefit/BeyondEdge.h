#pragma once

#include <algorithm>
#include <cstddef>

#include "core/Types.h"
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

/// How many times farther from the nearest of its neighbours than they lie from theirs a record
/// may lie and still continue its rows past an edge. A record that the surface ends short of lies
/// about a row's step from its neighbours; one far off them, even on the surface's plane, strays
/// from its rows and takes the allowance like any other.
inline constexpr double kApartFromRows = 3.0;

/// Whether record `index` of `records` lies within `kApartFromRows` times the step between its
/// neighbours and theirs of the nearest of its neighbours, which `neighbours(i)` gives for each
/// record i as indices, an index beyond the records being none. True where there is no step to
/// judge by.
template <class Records, class Neighbours>
bool LiesAmongItsRows(const Records& records, std::size_t index, Neighbours neighbours) {
  const auto nearest = [&](std::size_t i, std::size_t besides) {
    double least = kInfinity;
    for (const std::size_t j : neighbours(i)) {
      if (j < records.size() && j != besides) {
        least = std::min(least, Distance<3>(records[i], records[j]));
      }
    }
    return least;
  };
  const double own = nearest(index, index);
  // The widest of the steps from each neighbour to its own nearest, so that one neighbour that
  // repeats a point leaves the step to the others.
  double step = -kInfinity;
  for (const std::size_t j : neighbours(index)) {
    if (j < records.size()) step = std::max(step, nearest(j, index));
  }
  if (!(own < kInfinity) || !(step > -kInfinity) || !(step < kInfinity)) return true;
  return own <= kApartFromRows * step;
}

}  // namespace knotfit
