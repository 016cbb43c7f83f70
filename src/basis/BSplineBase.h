#pragma once

#include <iterator>
#include <span>
#include <vector>

#include "basis/PolyBaseFunctions.h"

namespace knotfit {

/// The functions to which the entries of an evaluation belong.
struct BasisWindow {
  int first = 0;
  int nrValues = 0;  ///< Degree + 1 between knots, often fewer on a knot, 0 outside the domain.
  int nrDerivatives = 0;
  int continuity = -1;  ///< Degree less the multiplicity of the parameter, but at least -1.
};

/// The upper knot of the span that the share of `t` along the domain from knot `low` to knot
/// `high` points at, or 0 where t lies outside it; 0 <= low < high < values.size(). Knots are
/// often even, and that span then mostly holds t, where a binary search over parameters in no
/// order mispredicts a branch at every other step; the caller checks that it does.
inline int GuessSpan(std::span<const double> values, int low, int high, double t) {
  const double share = (t - values[low]) / (values[high] - values[low]);
  return share >= 0.0 && share < 1.0 ? low + 1 + static_cast<int>(share * (high - low)) : 0;
}

/// The B-splines of one degree d over a knot vector.
///
/// Function j lives on the knots j ... j + d + 1 of an open vector, and on the knots
/// j - 1 ... j + d of a closed one. Rows need room for d + 1 values. Derivatives above the degree
/// are not written. Evaluating with too few knots is fatal: see CanEvaluate.
class BSplineBase final : public PolyBaseFunctions {
 public:
  explicit BSplineBase(int degree = 0, KnotVector knots = {0.0})
      : PolyBaseFunctions(degree, std::move(knots)) {}
  /// Copies take degree, knots and side, but nothing of an evaluation.
  BSplineBase(const BSplineBase& other) : PolyBaseFunctions(other) {}
  BSplineBase& operator=(const BSplineBase& other);
  void swap(BSplineBase& other);

  const char* GetClassName() const override { return "BSplineBase"; }
  std::unique_ptr<BaseObject> Clone() const override;

  /// Negative when there are too few knots.
  int GetNrBaseFunctions() const override { return GetKnotVector().size() - 1 - EndKnots(); }
  double GetMin() const override { return GetKnotVector()[MinIndex()]; }
  double GetMax() const override { return GetKnotVector()[MaxIndex()]; }
  /// The indices of the knots GetMin() and GetMax(); the spans of the domain lie between them.
  int MinIndex() const { return std::min(EndKnots(), GetKnotVector().size() - 1); }
  int MaxIndex() const { return std::max(GetNrBaseFunctions(), 0); }

  /// The run of knots at `t`, as KnotVector::Locate gives it. The span found last is tried first,
  /// as ordered parameters mostly stay in it, and then the one that GuessSpan gives.
  KnotRun Locate(double t) const;

  /// The upper knot of the span of the domain that holds `t` strictly between its knots, found as
  /// Locate finds it without a search, or 0.
  int SpanStrictlyHolding(double t) const {
    // Ordered parameters mostly stay in the span of the call before.
    return HoldsStrictly(lastSpan_, t) ? lastSpan_ : GuessSpanStrictlyHolding(t);
  }

  /// Whether the degree is not negative, and the knots are finite, give at least degree + 1
  /// functions, and span a domain.
  bool CanEvaluate() const;

  /// For each function, the mean of the knots inside its support. A closed basis gives a closed
  /// vector, which is one value longer.
  KnotVector GetKnotAverages() const;

  /// Eval without a trace in the basis.
  BasisWindow EvalWindow(double t, double* values) const;
  BasisWindow EvalWindow(double t, int nrDerivatives, double* const* rows) const;

  bool Eval(double t, double* values) override { return Adopt(EvalWindow(t, values)); }
  bool Eval(double t, int nrDerivatives, double* const* rows) override {
    return Adopt(EvalWindow(t, nrDerivatives, rows));
  }
  const double* Buffer(double t) override;
  const double* const* Buffer(double t, int nrDerivatives) override;

  int GetContinuity() const override { return window_.continuity; }
  int GetFirstIndex() const override { return window_.first; }
  int GetNrValues() const override { return window_.nrValues; }
  int GetNrDerivatives() const override { return window_.nrDerivatives; }

  void InvalidateBuffer() override { state_ = std::min(state_, BufferState::kStale); }
  void ValidateBuffer() override { state_ = HasBuffer() ? BufferState::kValid : state_; }
  bool IsBufferValid() const override { return state_ == BufferState::kValid; }
  void DropBuffer() override { state_ = BufferState::kAbsent; }
  void SetBufferAllocated() override { state_ = BufferState::kStale; }
  bool HasBuffer() const override { return state_ != BufferState::kAbsent; }

 private:
  enum class BufferState { kAbsent, kStale, kValid };

  // How many knots lie beyond each end of the domain.
  int EndKnots() const { return GetClosed() ? 0 : GetDegree(); }

  bool HoldsStrictly(int upper, double t) const {
    const std::span<const double> values = GetKnotVector().Values();
    return 0 < upper && MinIndex() < upper && upper <= MaxIndex() && upper < std::ssize(values) &&
           values[upper - 1] < t && t < values[upper];
  }
  /// SpanStrictlyHolding where the span of the call before does not hold `t`.
  int GuessSpanStrictlyHolding(double t) const;
  bool Adopt(const BasisWindow& window);
  template <class Evaluate>
  void FillBuffer(double t, int nrDerivatives, Evaluate evaluate);
  void AllocateBuffer();

  BasisWindow window_;
  mutable int lastSpan_ = 0;  // the upper knot of the span that Locate found last; any is safe
  BufferState state_ = BufferState::kAbsent;
  double bufferedParameter_ = 0.0;
  std::vector<double> block_;
  std::vector<double*> rows_;  // into block_
};

}  // namespace knotfit
