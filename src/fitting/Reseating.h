#pragma once

#include <cmath>
#include <cstddef>

// Newton steps cannot leave a foot that a cruder curve or surface gave: at a held end, at an edge,
// or on a part that has since moved away while another part now passes the point. So once most of
// a group is within tolerance, a record still beyond it starts again from the result's nearest
// sample where the foot found there is nearer by more than kReseatMargin tolerances. On a result
// that misses most of its points, a point is often nearest to a wrong part, and a start there lets
// the result double back or fold. Where two parts lie within a few tolerances of each other, as the
// sides of a narrow spike do, a point beyond tolerance is about as near to either, and a move for
// less would let it change sides from one solve to the next.

namespace knotfit {

/// How many tolerances nearer than its foot a record's new foot must be.
inline constexpr double kReseatMargin = 2.0;

/// Whether a record of normalised `deviation` is beyond tolerance; a NaN is, and a distance may
/// carry the side of a surface.
inline bool IsBeyondTolerance(double deviation) { return !(std::abs(deviation) <= 1.0); }

/// Counts a group's records as they are measured, and tells whether those beyond tolerance start
/// again from the nearest sample.
class ReseatTally {
 public:
  void Count(double deviation) { IsBeyondTolerance(deviation) ? ++beyond_ : ++within_; }
  /// Some records are beyond tolerance, and most of the group is within.
  bool Applies() const { return beyond_ > 0 && within_ > beyond_; }

 private:
  std::size_t within_ = 0;
  std::size_t beyond_ = 0;
};

/// Whether a foot at distance `there` is nearer than one at `distance` by more than the margin.
inline bool IsDecisivelyNearer(double there, double distance, double tolerance) {
  return std::abs(there) < std::abs(distance) - kReseatMargin * tolerance;
}

}  // namespace knotfit
