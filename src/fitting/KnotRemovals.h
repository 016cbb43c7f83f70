#pragma once

#include <span>
#include <vector>

namespace knotfit {

/// What a fitting stage may take out of the knots of one parameter, and until when.
///
/// Corrections move the records after a knot went in, and may leave what it made without the
/// records that held it. The stage then takes such knots out again, by the rule that put them in,
/// and only knots that it inserted itself, never those it began with. A knot taken out does not go
/// in again at the same place in that stage, and the stage takes knots out only while each pass of
/// insertion leaves it more control points than the pass before: from the first pass that does
/// not, the knots stay. Inserting and taking out therefore cannot follow each other for ever.
class KnotRemovals {
 public:
  KnotRemovals() = default;
  /// Begins a stage on `knots`, which it will not take out.
  explicit KnotRemovals(std::span<const double> knots);

  /// Whether the stage still takes knots out.
  bool Active() const { return active_; }

  /// The knots of `knots` that the stage inserted: those beyond its start's, copy for copy, in
  /// ascending order. None once the stage no longer takes knots out.
  std::vector<double> Removable(std::span<const double> knots) const;

  void TakenOut(double knot) { out_.push_back(knot); }
  /// Whether the stage took out a knot at exactly `knot`.
  bool WasTakenOut(double knot) const;
  std::span<const double> Out() const { return out_; }

  /// After a pass of insertion, with `count` control points in all: ends the taking out where the
  /// pass left no more than the pass before.
  void Inserted(unsigned count);

 private:
  std::vector<double> start_;  // sorted
  std::vector<double> out_;
  unsigned lastCount_ = 0;
  bool active_ = true;
};

}  // namespace knotfit
