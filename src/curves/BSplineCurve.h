#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "basis/BSplineBase.h"
#include "basis/ControlPlan.h"
#include "basis/DeBoor.h"
#include "curves/VertexCurve.h"
#include "geometry/AffinSpace.h"

namespace knotfit {

/// A B-spline curve over Point<N> or AffinSpace<N>, N being 0, 2, 3 or 6.
///
/// A curve over flats carries the constraints of control points: refined by the same knots, its
/// elements stay aligned with those of the curve over points.
template <class T>
class BSplineCurve final : public VertexCurve<T> {
 public:
  using typename ParamCurve<T>::Derivative;
  using typename ParamCurve<T>::Evaluation;

  /// The empty curve.
  BSplineCurve() = default;

  /// Fatal unless there is one control element for each basis function. Closed knots may have one
  /// more, which is then the overlap element.
  BSplineCurve(int degree, KnotVector knots, ControlVector<T> controlVector);

  BSplineCurve(const BSplineCurve& other) : VertexCurve<T>(other), base_(other.base_) {}
  BSplineCurve& operator=(const BSplineCurve& other);
  BSplineCurve& operator=(const VertexCurve<T>& other) override {
    return *this = dynamic_cast<const BSplineCurve&>(other);
  }
  BSplineCurve& operator=(const ParamCurve<T>& other) override {
    return *this = dynamic_cast<const BSplineCurve&>(other);
  }
  void swap(BSplineCurve& other);

  const char* GetClassName() const override { return "BSplineCurve"; }
  std::unique_ptr<BaseObject> Clone() const override;
  void Clear() override;

  /// Reads what Output writes. A failed read, or elements that do not fit, change nothing.
  std::istream& Input(std::istream& in) override;

  const BSplineBase& GetBase() const override { return base_; }
  int GetDegree() const { return base_.GetDegree(); }
  const KnotVector& GetKnotVector() const { return base_.GetKnotVector(); }
  KnotProxy GetKnotProxy() override;
  bool IsPeriodic() const override;

  Evaluation Evaluate(double t, unsigned order, Side side = Side::kAutomatic) const override;
  unsigned GetEvalOrder() const override { return cache_.order; }

  /// Says that the next evaluation most likely lies in the span that ends at the knot `upper`, as
  /// a window of the basis there tells, so that it need not search. A wrong guess costs the search.
  void ExpectSpan(int upper) const { cache_.scheme.ExpectSpan(upper); }
  int GetSpan() const override { return cache_.continuity; }
  int GetContinuity(double t) const override;

  /// Inserts up to `count` copies of the knot `t` without changing the shape. `t` is wrapped into a
  /// closed domain and passed over outside an open one, as are copies beyond degree + 1.
  BSplineCurve& InsertKnot(double t, unsigned count);
  void InsertKnot(double t) override { InsertKnot(t, GetDegree()); }

  /// The same for many knots, in one pass over the curve.
  BSplineCurve& InsertKnots(std::vector<double> knots);

  /// Leaves an empty or too short curve as it is. Restrict(a, a) leaves no elements. A closed curve
  /// refuses, through Notify, bounds so many periods away that periods times control points pass
  /// a quarter of INT_MAX, and stays as it is: their knots could not be numbered.
  BSplineCurve& Restrict(double a, double b) override;

  /// Afterwards the curve at first knot + last knot - t is what it was at t.
  BSplineCurve& Reverse() override;

  /// Takes as many Gauss points in each span as the degree says.
  double ArcLength(double a, double b) const override;
  using ParamCurve<T>::ArcLength;

  /// Appends the knot averages of a copy that is cut to [a, b] and refined until each control point
  /// is within `tolerance` of the curve at its average. Those of a whole closed curve may pass
  /// GetMax().
  void SampleParameters(std::vector<double>& parameters, double a, double b,
                        double tolerance) const override;

 private:
  /// The polynomial of each span of the domain in powers of the offset from the span's centre, in
  /// units of half the span, for evaluations strictly inside a span: a few products where de
  /// Boor's scheme divides at every step. A span's polynomial is formed when an evaluation first
  /// reaches it, and all are dropped with every change of shape.
  struct Pieces {
    enum State : unsigned char { kUnformed, kFormed, kUnusable };
    struct Span {
      double centre = 0.0;
      double toUnit = 0.0;  // one over half the span, the unit of the offsets
      State state = kUnformed;
    };
    int low = 0;   // the knot at which the domain starts
    int high = 0;  // the upper knot of the last span with a polynomial, or `low` for none
    int dim = 0;
    std::vector<Span> spans;           // the first span of the domain first
    std::vector<double> coefficients;  // by span, each power's coordinates in turn
  };

  struct Cache {
    double parameter = 0.0;
    bool fromLeft = false;
    int order = 0;
    int continuity = -1;
    DeBoor scheme;
    std::vector<T> slots;  // the value first
    std::vector<Derivative> derivatives;
    Pieces pieces;
  };

  std::vector<double> InversionParameters(int count) const override;
  void AllocateCache() const;
  void FillCache() const;
  /// Fills the cache from the polynomial of the span that holds the cached parameter strictly
  /// inside. False, with nothing done, where there is none to use.
  bool EvaluatePiece() const;
  /// Makes room for the polynomials of the curve as it is, all unformed.
  void LayPieces() const;
  /// Forms the polynomial of the span that ends at the knot `upper`. False where none can stand
  /// for the span.
  bool FormPiece(int upper) const;
  void Apply(std::optional<ControlPlan> plan, double shiftSign = 1.0);

  BSplineBase base_;
  mutable Cache cache_;
};

}  // namespace knotfit
