#include "curves/BSplineCurve.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <type_traits>
#include <utility>

#include "core/Notify.h"
#include "core/Types.h"
#include "curves/Flatten.h"
#include "curves/Instantiate.h"

namespace knotfit {

namespace {

/// The highest degree whose spans are evaluated as polynomials in powers of the offset from their
/// centre. Those powers lose digits to cancellation as the degree grows, where de Boor's convex
/// combinations do not.
constexpr int kMaxPieceDegree = 5;

template <int Count>
constexpr std::integral_constant<int, Count> kCount{};

/// j! / (j - k)!, exact in a double for the degrees in use.
constexpr double Falling(int j, int k) {
  double product = 1.0;
  for (int i = 0; i < k; ++i) product *= j - i;
  return product;
}

/// Where the coefficients of the k-th derivative start among those of a span's polynomial, in
/// coordinates of all powers: after degree + 1 of the polynomial, degree of its first derivative...
constexpr int DerivativeStart(int k, int degree) { return k * (degree + 1) - k * (k - 1) / 2; }

/// How many coefficients a span's polynomial keeps for each coordinate: those of every derivative.
constexpr int PieceTerms(int degree) { return DerivativeStart(degree + 1, degree); }

/// Calls work(order) with an order of 0, 1 or 2 as a constant known when compiling.
template <class Work>
void WithOrder(int order, Work work) {
  switch (order) {
    case 0: return work(kCount<0>);
    case 1: return work(kCount<1>);
    default: return work(kCount<2>);
  }
}

/// A span's polynomial at one offset from its centre, both in the span's unit: writes the value
/// and the derivatives in the unit of the parameter.
template <class Derivative>
struct PowerForm {
  // By derivative from the polynomial itself on, each power's coordinates in turn, the constant
  // term first: j! / (j - k)! a_j of the k-th derivative for j from k to the degree.
  const double* coefficients;
  double offset;
  double toUnit;
  double* value;
  Derivative* derivatives;

  /// Each count is an int or an integral constant; with constants every loop unrolls.
  template <class Degree, class Order, class Dim>
  void Run(Degree degree, Order order, Dim dim) const {
    for (int c = 0; c < dim; ++c) {
      // The k-th derivative over that of the unit: Horner's scheme on the coefficients of the
      // k-th derivative of the powers. A sum to itself stays in a register.
      for (int k = 0; k <= order; ++k) {
        const double* a = coefficients + DerivativeStart(k, degree) * dim + c;
        double sum = a[(degree - k) * dim];
        for (int j = degree - 1; j >= k; --j) sum = sum * offset + a[(j - k) * dim];
        // Unit by unit, since a power of the unit alone may overflow.
        for (int i = 0; i < k; ++i) sum *= toUnit;
        (k == 0 ? value[c] : derivatives[k - 1][c]) = sum;
      }
    }
  }
};

}  // namespace

template <class T>
BSplineCurve<T>::BSplineCurve(int degree, KnotVector knots, ControlVector<T> controlVector)
    : VertexCurve<T>(std::move(controlVector)), base_(degree, std::move(knots)) {
  if (!this->FitTo(base_, this->GetControlVector())) {
    Fatal("BSplineCurve", "given knotvector and controlvector are incompatible");
  }
}

template <class T>
BSplineCurve<T>& BSplineCurve<T>::operator=(const BSplineCurve& other) {
  if (this == &other) return *this;
  BSplineBase base = other.base_;  // first, so that running out of memory changes nothing
  VertexCurve<T>::operator=(other);
  base_.swap(base);
  cache_.slots.clear();
  return *this;
}

template <class T>
void BSplineCurve<T>::swap(BSplineCurve& other) {
  ParamCurve<T>::swap(other);
  this->GetControlVector().swap(other.GetControlVector());
  base_.swap(other.base_);
  std::swap(cache_, other.cache_);
}

template <class T>
std::unique_ptr<BaseObject> BSplineCurve<T>::Clone() const {
  return std::make_unique<BSplineCurve>(*this);
}

template <class T>
void BSplineCurve<T>::Clear() {
  VertexCurve<T>::Clear();
  base_.Clear();
}

template <class T>
std::istream& BSplineCurve<T>::Input(std::istream& in) {
  BSplineBase base;
  if (in >> base && this->ReadControlVector(in, base)) {
    base_.swap(base);
    cache_.slots.clear();
  }
  return in;
}

template <class T>
KnotProxy BSplineCurve<T>::GetKnotProxy() {
  return {base_, [this] { this->InvalidateCaches(); }};
}

template <class T>
bool BSplineCurve<T>::IsPeriodic() const {
  return base_.GetClosed() && this->GetControlVector().HasOverlap();
}

template <class T>
int BSplineCurve<T>::GetContinuity(double t) const {
  const ParameterDomain domain = DomainOf(base_);
  if (domain.closed) t = domain.Wrap(t);
  return domain.Contains(t) ? GetDegree() - GetKnotVector().Multiplicity(t) : -1;
}

template <class T>
auto BSplineCurve<T>::Evaluate(double t, unsigned order, Side side) const -> Evaluation {
  const int delivered = static_cast<int>(std::min<unsigned>(order, GetDegree()));
  const bool fromLeft = side == Side::kLeft;
  const bool valid = this->HasFlag(Curve::kEvaluationValid);
  if (!(valid && t == cache_.parameter && delivered <= cache_.order &&
        fromLeft == cache_.fromLeft)) {
    if (!valid) AllocateCache();
    this->InvalidateEvaluation();
    cache_.parameter = t;
    cache_.order = delivered;
    cache_.fromLeft = fromLeft;
    if (!EvaluatePiece()) FillCache();
    this->SetFlag(Curve::kEvaluationValid);
  }
  return {cache_.slots.front(), cache_.derivatives.data()};
}

/// Follows a change of degree or dimension, and zeroes the derivatives that nothing will write:
/// those above the degree, and all those of flats.
template <class T>
void BSplineCurve<T>::AllocateCache() const {
  const int dim = this->Dim();
  cache_.slots.resize(GetDegree() + 1);
  cache_.derivatives.resize(std::max(GetDegree(), ParamCurve<T>::kMinDerivatives));
  for (Derivative& derivative : cache_.derivatives) {
    if (derivative.Dim() != dim) derivative = Derivative::Filled(dim, 0.0);
    derivative.SetZero();
  }
}

template <class T>
void BSplineCurve<T>::FillCache() const {
  const ControlVector<T>& control = this->GetControlVector();
  DeBoor& scheme = cache_.scheme;
  T* slots = cache_.slots.data();
  const int order = cache_.order;

  const bool hasPiece = scheme.Prepare(base_, cache_.parameter, cache_.fromLeft);
  cache_.continuity = scheme.Continuity();
  if (control.Period() < 1 || !(hasPiece || (order == 0 && scheme.HasValue()))) {
    if (ParamCurve<T>::kOverPoints) slots[0] = control.empty() ? T() : control.Stored(0);
    slots[0].Reset();
    for (int i = 0; i < order; ++i) cache_.derivatives[i].SetZero();
    return;
  }

  const int lastSlot = std::max(order, scheme.Continuity());
  for (int i = 0; i <= lastSlot; ++i) control.Get(scheme.Position(i), slots[i]);
  scheme.Run([slots](int i, double weight) { slots[i].AffinComb(weight, slots[i + 1]); });
  if constexpr (ParamCurve<T>::kOverPoints) {
    scheme.Differentiate(order,
                         [slots](int i, double factor) { (slots[i] -= slots[i - 1]) *= factor; });
    for (int i = 0; i < order; ++i) {
      static_cast<CoordinateArray<T::kDim>&>(cache_.derivatives[i]) = slots[i + 1];
    }
  }
}

template <class T>
bool BSplineCurve<T>::EvaluatePiece() const {
  if constexpr (!ParamCurve<T>::kOverPoints) {
    return false;
  } else {
    Pieces& pieces = cache_.pieces;
    if (!this->HasFlag(Curve::kPiecesValid)) LayPieces();
    const double t = cache_.parameter;
    const std::span<const double> knots = GetKnotVector().Values();
    const auto holds = [&](int upper) {
      return pieces.low < upper && upper <= pieces.high && knots[upper - 1] < t && t < knots[upper];
    };
    int upper = cache_.scheme.ExpectedSpan();
    if (!holds(upper)) {
      if (pieces.high <= pieces.low) return false;
      upper = base_.Locate(t).upper;
      if (!holds(upper)) return false;
    }
    const int index = upper - pieces.low - 1;
    const typename Pieces::Span& span = pieces.spans[index];
    if (span.state != Pieces::kFormed && !FormPiece(upper)) return false;
    cache_.scheme.ExpectSpan(upper);
    const int degree = GetDegree();
    cache_.continuity = degree;

    const int dim = pieces.dim;
    T& value = cache_.slots[0];
    if (value.size() != dim) value = this->GetControlVector().Stored(0);
    const PowerForm<std::remove_pointer_t<decltype(cache_.derivatives.data())>> piece{
        &pieces.coefficients[static_cast<std::size_t>(index) * dim * PieceTerms(degree)],
        (t - span.centre) * span.toUnit, span.toUnit, value.data(), cache_.derivatives.data()};
    const int order = cache_.order;
    // A fit asks for cubic points in the plane or in space, with up to two derivatives.
    if (degree == 3 && order <= 2 && (dim == 2 || dim == 3)) {
      WithOrder(order, [&](auto known) {
        if (dim == 2) piece.Run(kCount<3>, known, kCount<2>);
        if (dim == 3) piece.Run(kCount<3>, known, kCount<3>);
      });
    } else {
      piece.Run(degree, order, dim);
    }
    return true;
  }
}

template <class T>
void BSplineCurve<T>::LayPieces() const {
  Pieces& pieces = cache_.pieces;
  const int degree = GetDegree();
  const bool usable = degree <= kMaxPieceDegree && this->GetControlVector().Period() >= 1;
  pieces.low = base_.MinIndex();
  pieces.high = usable ? std::min(base_.MaxIndex(), GetKnotVector().size() - 1) : pieces.low;
  pieces.dim = this->Dim();
  const int count = std::max(pieces.high - pieces.low, 0);
  pieces.spans.assign(count, {});
  pieces.coefficients.resize(static_cast<std::size_t>(count) * pieces.dim * PieceTerms(degree));
  this->SetFlag(Curve::kPiecesValid);
}

template <class T>
bool BSplineCurve<T>::FormPiece(int upper) const {
  if constexpr (!ParamCurve<T>::kOverPoints) {
    return false;
  } else {
    Pieces& pieces = cache_.pieces;
    const int index = upper - pieces.low - 1;
    typename Pieces::Span& span = pieces.spans[index];
    if (span.state == Pieces::kUnusable) return false;
    span.state = Pieces::kUnusable;

    // The Taylor coefficients at the centre in units of half the span, from de Boor's scheme
    // with every derivative there. In that unit no coefficient underflows, whatever the scales
    // of the parameters and of the points.
    const int degree = GetDegree();
    const KnotVector& knots = GetKnotVector();
    const double below = knots[upper - 1];
    const double above = knots[upper];
    const double centre = below / 2 + above / 2;
    const double halfWidth = above / 2 - below / 2;
    // The scheme's differences of the knots around the span must all be finite.
    if (!(below < centre && centre < above && 1.0 / halfWidth < kInfinity &&
          knots[upper + degree - 1] - knots[upper - degree] < kInfinity)) {
      return false;
    }
    DeBoor& scheme = cache_.scheme;
    if (!scheme.Prepare(base_, centre, false) || scheme.Continuity() != degree) return false;
    const ControlVector<T>& control = this->GetControlVector();
    T* slots = cache_.slots.data();
    for (int i = 0; i <= degree; ++i) control.Get(scheme.Position(i), slots[i]);
    scheme.Run([slots](int i, double weight) { slots[i].AffinComb(weight, slots[i + 1]); });
    scheme.Differentiate(degree, [slots, halfWidth](int i, double factor) {
      (slots[i] -= slots[i - 1]) *= factor * halfWidth;
    });

    const int dim = pieces.dim;
    double* coefficients =
        &pieces.coefficients[static_cast<std::size_t>(index) * dim * PieceTerms(degree)];
    double factorial = 1.0;
    for (int j = 0; j <= degree; ++j) {
      if (j > 0) factorial *= j;
      for (int c = 0; c < dim; ++c) {
        const double coefficient = slots[j][c] / factorial;
        if (!std::isfinite(coefficient)) return false;
        for (int k = 0; k <= j; ++k) {
          coefficients[(DerivativeStart(k, degree) + j - k) * dim + c] =
              Falling(j, k) * coefficient;
        }
      }
    }
    span = {centre, 1.0 / halfWidth, Pieces::kFormed};
    return true;
  }
}

/// The overlap element, if the curve keeps one, follows from the first by the old period shift
/// times `shiftSign`.
template <class T>
void BSplineCurve<T>::Apply(std::optional<ControlPlan> plan, double shiftSign) {
  if (!plan) return;
  ControlVector<T>& control = this->GetControlVector();
  if (control.Period() < 1 && !plan->elements.empty()) return;

  ControlVector<T> result(plan->Apply<T>(
      [&control](int index) { return control[index].Value(); },
      [](T& element, double weight, const T& other) { element.AffinComb(weight, other); }));
  if (IsPeriodic() && plan->knots.GetClosed()) {
    if (result.empty()) return;
    result.Append(result.Stored(0) + control.PeriodShift() * shiftSign);
    result.SetOverlap(true);
  }
  base_.SetKnotVector(std::move(plan->knots));
  control.swap(result);
}

template <class T>
BSplineCurve<T>& BSplineCurve<T>::InsertKnot(double t, unsigned count) {
  Apply(PlanInsertion(base_, t, count));
  return *this;
}

template <class T>
BSplineCurve<T>& BSplineCurve<T>::InsertKnots(std::vector<double> knots) {
  Apply(PlanInsertion(base_, std::move(knots)));
  return *this;
}

template <class T>
BSplineCurve<T>& BSplineCurve<T>::Reverse() {
  Apply(PlanReversal(base_), -1.0);
  return *this;
}

template <class T>
BSplineCurve<T>& BSplineCurve<T>::Restrict(double a, double b) {
  const bool hasPieces = !this->IsEmpty() && base_.GetMin() < base_.GetMax();
  if (!hasPieces || !std::isfinite(a) || !std::isfinite(b)) return *this;
  const bool reverse = b < a;
  if (reverse) {
    const double sum = GetKnotVector().front() + GetKnotVector().back();
    a = sum - a;
    b = sum - b;
  }
  if (!CutReaches(base_, a) || !CutReaches(base_, b)) {
    Notify("Restrict", kError, "bounds too many periods away -> curve unchanged");
    return *this;
  }
  if (reverse) Reverse();
  if (DomainOf(base_) == ParameterDomain{a, b, false}) return *this;

  // Both ends are extended first, since the interval may lie wholly outside the domain.
  for (const double bound : {a, b}) Apply(PlanExtension(base_, bound));
  for (const double bound : {a, b}) InsertKnot(bound, GetDegree() + 1);
  Apply(PlanCut(base_, a, b));
  return *this;
}

template <class T>
double BSplineCurve<T>::ArcLength(double a, double b) const {
  this->OrderBounds(a, b);
  const ParameterDomain domain = DomainOf(base_);
  if (!(a < b && domain.Length() > 0.0) || GetDegree() == 0) return 0.0;

  double length = 0.0;
  if (domain.closed) {
    // Walk less than two periods from within the domain, however far apart the bounds are.
    const double skipped = std::max(std::floor((b - a) / domain.Length()) - 1.0, 0.0);
    if (skipped > 0.0) length = skipped * ArcLength();
    const double start = domain.Wrap(a);
    b = std::min(b + (start - a) - skipped * domain.Length(), start + 2.0 * domain.Length());
    a = start;
  }
  const KnotVector& knots = GetKnotVector();
  Integrate1D rule(GetDegree());
  for (int next = knots.Locate(a).upper; a < b; ++next) {
    const double end = std::min(knots[next], b);
    if (a < end) length += this->Integrate(rule.Over(a, end));
    a = end;
  }
  return length;
}

template <class T>
void BSplineCurve<T>::SampleParameters(std::vector<double>& parameters, double a, double b,
                                       double tolerance) const {
  this->OrderBounds(a, b);
  if (a == b) parameters.push_back(a);
  if (!(a < b)) return;

  BSplineCurve piece = *this;
  if (a != base_.GetMin() || b != base_.GetMax()) piece.Restrict(a, b);
  if constexpr (ParamCurve<T>::kOverPoints) Flatten(piece, tolerance);
  const KnotVector averages = piece.base_.GetKnotAverages();
  parameters.insert(parameters.end(), averages.Values().begin(), averages.Values().end());
}

template <class T>
std::vector<double> BSplineCurve<T>::InversionParameters(int count) const {
  std::vector<double> breaks;
  for (int i = base_.MinIndex(); i <= base_.MaxIndex(); ++i) {
    if (breaks.empty() || breaks.back() < GetKnotVector()[i]) breaks.push_back(GetKnotVector()[i]);
  }
  const int nrSpans = static_cast<int>(breaks.size()) - 1;
  if (nrSpans < 1 || this->IsEmpty()) return {};

  const int perSpan = std::max(GetDegree() + 1, (count - 1) / nrSpans + 1);
  std::vector<double> parameters;
  for (int span = 0; span < nrSpans; ++span) {
    const double step = (breaks[span + 1] - breaks[span]) / perSpan;
    for (int i = 0; i < perSpan; ++i) parameters.push_back(breaks[span] + i * step);
  }
  if (!this->IsClosedNotPeriodic()) parameters.push_back(breaks.back());
  return parameters;
}

KNOTFIT_INSTANTIATE_CURVE(BSplineCurve);

}  // namespace knotfit
