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
/// A knot is held firmly where, after its insertion, each half of every span of nonzero length in
/// the direction's domain, with both its ends, holds a record, so that records spread through every
/// span of each basis function's support; and loosely where every such span holds a record. Either
/// way, without a smoothness term, the direction may then have no more control points than its
/// records have distinct parameters. The records are the active ones of the groups not ignored,
/// with their parameters as they are at the insertion, wrapped into a closed domain and clamped
/// into an open one.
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
  std::array<std::size_t, 2> distinct_ = {0, 0};
  std::array<const BSplineBase*, 2> bases_;
  bool bounded_ = true;
};

}  // namespace knotfit
