#pragma once

#include <algorithm>
#include <type_traits>
#include <vector>

namespace knotfit {

class BSplineBase;

/// De Boor's algorithm at one parameter, as positions and weights that apply to any kind of
/// element: points, flats, or whole rows of a control net.
///
/// After Prepare(), copy the control element at Position(i) into slot i, for i = 0 ... degree.
/// Run() then leaves the value in slot 0, and in the other slots what Differentiate() needs. Both
/// may be repeated on further rows. Nothing is allocated once a degree has been seen.
class DeBoor {
 public:
  /// Chooses the polynomial piece for `t` and computes the weights. At a knot `fromLeft` selects
  /// the piece that ends there; at the ends of the domain the piece inside is always taken.
  ///
  /// Returns whether there is a piece. There is none outside an open domain, for a `t` that is not
  /// finite, and on a domain without length. A closed basis takes a `t` of any period.
  bool Prepare(const BSplineBase& base, double t, bool fromLeft);

  /// The span that the next Prepare() tries first, by the knot that ends it. Any value is safe.
  void ExpectSpan(int upper) { spanHint_ = upper; }
  int ExpectedSpan() const { return spanHint_; }

  /// Whether Run() gives a value. Without a piece it still does on an open domain that is a single
  /// parameter at which the spline is continuous; only slots up to Continuity() then have elements.
  bool HasValue() const { return hasValue_; }

  /// The degree minus the multiplicity of `t` among the knots; -1 outside the domain.
  int Continuity() const { return continuity_; }

  /// The index of the control element for `slot`. Over a closed basis it may lie in any period.
  int Position(int slot) const { return first_ + step_ * slot; }

  /// Calls `combine(i, w)`, which must make slot i := (1 - w) slot i + w slot (i + 1).
  /// It reads no slot above Continuity().
  template <class Combine>
  void Run(Combine combine) const {
    WithCount(continuity_, [&](auto continuity) { RunSteps(continuity, combine); });
  }

  /// After Run(), calls `subtract(i, f)`, which must make slot i := f (slot i - slot (i - 1)).
  /// Slot i then holds the i-th derivative, for i = 1 ... `order`, which is at most the degree.
  template <class Subtract>
  void Differentiate(int order, Subtract subtract) const {
    WithCount(order, [&](auto known) { DifferentiateSteps(known, subtract); });
  }

 private:
  // Calls work(count), where the count is one of the usual 1, 2 and 3 as a constant known when
  // compiling, so that the loops over it unroll.
  template <class Work>
  static void WithCount(int count, Work work) {
    switch (count) {
      case 1: return work(std::integral_constant<int, 1>{});
      case 2: return work(std::integral_constant<int, 2>{});
      case 3: return work(std::integral_constant<int, 3>{});
      default: return work(count);
    }
  }

  // `Count` is an int or an integral constant.
  template <class Count, class Combine>
  void RunSteps(Count continuity, Combine combine) const {
    const double* weight = weights_.data();
    for (int count = continuity; count > 0; --count) {
      for (int i = 0; i < count; ++i) combine(i, *weight++);
    }
  }

  template <class Count, class Subtract>
  void DifferentiateSteps(Count order, Subtract subtract) const {
    const double* ahead = knots_.data() + degree_;
    for (int stage = 1; stage <= order; ++stage) {
      const double power = degree_ - stage + 1;
      for (int i = order; i >= stage; --i) subtract(i, power / (ahead[i - stage] - t_));
    }
  }

  void FetchKnots(const BSplineBase& base, int firstKnot);
  void ComputeWeights();

  double t_ = 0.0;
  int degree_ = 0;
  int continuity_ = -1;
  bool hasValue_ = false;
  int first_ = 0;
  int step_ = 1;                 // -1 for the mirrored scheme, which works from the right end
  int spanHint_ = 0;             // the upper knot of the span found last
  std::vector<double> knots_;    // the 2 degree knots around the piece, in the order of the slots
  std::vector<double> weights_;  // in the order in which Run() uses them
};

}  // namespace knotfit
