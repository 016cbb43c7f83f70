#pragma once

#include <vector>

#include "geometry/Point.h"
#include "surfacefit/BSSF_KnotInserter.h"
#include "surfaces/Direction.h"

namespace knotfit {

class BSSF_Data;

/// How far the surface may stray from the segment joining two neighbouring points, in tolerances,
/// where the points lie closer together than that.
constexpr double kStrayTolerances = 3.0;

/// The point of the segment from `a` to `b` nearest to `x`; `a` where the two coincide.
Point<3> NearestOnSegment(const Point<3>& x, const Point<3>& a, const Point<3>& b);

/// A place where the fitted surface leaves its points between two neighbouring records.
struct Stray {
  Direction direction;  ///< In which the two records are neighbours.
  double parameter;     ///< Of the place, in that direction.
  double excess;        ///< Its distance over what is allowed there.
};

/// Where the fitted surface strays between the records that it passes near: for the active records
/// of each group not ignored and their nearest neighbours towards greater u and greater v (see
/// ParameterNeighbours), the surface halfway between their parameters must lie within three
/// tolerances of the segment that joins their points, or within the points' distance apart where
/// that is more. A surface that meets every record can still bulge between two rows that only the
/// control points hold; these are the places. Worst first; none without a valid fitted surface.
std::vector<Stray> StraysBetweenRecords(const BSSF_Data& data);

/// Knots that halve the spans where the surface strays, all in the direction of the worst stray,
/// at most `count`, each halving a span that holds a stray and only where the rows of points hold
/// the spans it makes firmly (KnotHold). None where no knot can be held there.
NewKnots KnotsForStrays(const BSSF_Data& data, const std::vector<Stray>& strays, unsigned count);

}  // namespace knotfit
