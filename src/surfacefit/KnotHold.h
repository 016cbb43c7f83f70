#pragma once

#include <array>
#include <vector>

#include "basis/BSplineBase.h"
#include "surfaces/Direction.h"

namespace knotfit {

class BSSF_Data;

/// Where the records can hold a knot: the test that every knot inserter puts each of its
/// proposals to before it takes it.
///
/// The records' parameters of a direction form sites: runs of parameters that lie no further
/// apart than half the mean step between all of them, each at its middle, as the corrected
/// parameters of one row of points do. A knot is held firmly where, after its insertion, each half
/// of every span of nonzero length in the direction's domain holds a site (the first half with its
/// end, the second without, but for the last span of the domain), so that the records spread
/// through every span of each basis function's support; and loosely where every such span holds a
/// record. Without a smoothness term the direction may then have no more control points than
/// sites. The records are the active ones of the groups not ignored, with their parameters as they
/// are at the insertion, wrapped into a closed domain and clamped into an open one.
class KnotHold {
 public:
  /// Takes the records' parameters and the knots of `data` as they are; `data` must outlive it
  /// unchanged.
  explicit KnotHold(const BSSF_Data& data);

  /// Whether the knots of `direction` with `taken` and then `knot` inserted are held, `firmly` or
  /// loosely. A knot that adds no control point is held, since it changes nothing.
  bool operator()(Direction direction, const std::vector<double>& taken, double knot,
                  bool firmly) const;

 private:
  std::array<std::vector<double>, 2> parameters_;  // sorted
  std::array<std::vector<double>, 2> sites_;       // the middles of runs of near parameters
  std::array<const BSplineBase*, 2> bases_;
  bool bounded_ = true;
};

}  // namespace knotfit
