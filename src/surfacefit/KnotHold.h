#pragma once

#include <array>
#include <optional>
#include <vector>

#include "basis/BSplineBase.h"
#include "surfaces/Direction.h"

namespace knotfit {

class BSSF_Data;

/// Where the records can hold a knot: the test that every knot inserter puts each of its
/// proposals to before it takes it.
///
/// A knot is held where, after its insertion, every span of nonzero length in the direction's
/// domain holds a record, so that each basis function has records in every span of its support;
/// and, without a smoothness term, where the direction then has no more control points than its
/// records have distinct parameters. The records are the active ones of the groups not ignored,
/// with their parameters as they are at the insertion, wrapped into a closed domain and clamped
/// into an open one; a parameter on an inner knot counts in the span that starts there, the end of
/// the domain in the last span.
class KnotHold {
 public:
  /// Takes the records' parameters and the knots of `data` as they are; `data` must outlive it
  /// unchanged.
  explicit KnotHold(const BSSF_Data& data);

  /// Where the knot proposed in `direction`, after the knots `taken` there, goes: at `knot` if it
  /// is held there; else, if that is held, between the two middle parameters of the records in the
  /// span that it would split, so that both halves keep records; else nowhere. A knot that adds no
  /// control point stays, since it changes nothing.
  std::optional<double> operator()(Direction direction, const std::vector<double>& taken,
                                   double knot) const;

 private:
  bool Holds(Direction direction, const std::vector<double>& taken, double knot) const;
  std::optional<double> MiddleOfSpan(Direction direction, const std::vector<double>& taken,
                                     double knot) const;

  std::array<std::vector<double>, 2> parameters_;  // sorted
  std::array<std::size_t, 2> distinct_ = {0, 0};
  std::array<const BSplineBase*, 2> bases_;
  bool bounded_ = true;
};

}  // namespace knotfit
