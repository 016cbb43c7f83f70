#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace knotfit {

/// What a fitting stage may take out of the knots of one parameter, and until when.
///
/// Corrections move the records after a knot went in, and may leave what it made without the
/// records that held it. The stage then takes such knots out again, by the rule that put them in,
/// and only knots that it inserted itself, never those it began with. A knot taken out does not go
/// in again at the same place in that stage, and knots come out only while fewer have come out than
/// there are knots: the knots that the stage ever inserted are then fewer than twice its most
/// knots, and as each pass of insertion adds one, inserting and taking out cannot follow each other
/// for ever, and the stage still ends at its maximum of control points.
class KnotRemovals {
 public:
  KnotRemovals() = default;
  /// Begins a stage on `knots`, which it will not take out.
  explicit KnotRemovals(std::span<const double> knots);

  /// The knots of `knots` that the stage inserted: those beyond its start's, copy for copy, in
  /// ascending order.
  std::vector<double> Removable(std::span<const double> knots) const;

  /// Whether another knot may come out of `count` knots.
  bool MayTakeOut(std::size_t count) const { return out_.size() < count; }

  void TakenOut(double knot) { out_.push_back(knot); }
  /// Whether the stage took out a knot at exactly `knot`.
  bool WasTakenOut(double knot) const;
  std::span<const double> Out() const { return out_; }

 private:
  std::vector<double> start_;  // sorted
  std::vector<double> out_;
};

}  // namespace knotfit
