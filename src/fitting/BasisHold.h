#pragma once

#include <span>
#include <vector>

#include "basis/BSplineBase.h"

namespace knotfit {

/// How firmly the records of a fit hold each basis function of a curve: by the largest value the
/// function takes at a record's parameter. A function that no record reaches beyond the tails of
/// its support leaves its control point free, and the solve may put it anywhere: between two
/// records, the curve then runs far off.
class BasisHold {
 public:
  /// A function holds with real weight where a record gives it at least this value. A record
  /// anywhere in the two middle spans of a cubic function on even knots gives it 1/6 or more.
  static constexpr double kRealWeight = 0.1;

  /// For each basis function of `base`, the largest value it takes at `sites`, which lie in its
  /// domain or, on a closed one, in any period.
  static std::vector<double> Peaks(const BSplineBase& base, std::span<const double> sites);
};

}  // namespace knotfit
