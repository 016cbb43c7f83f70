#include "surfaces/BSplineSurface.h"

#include <algorithm>
#include <cmath>
#include <istream>
#include <utility>

#include "core/Notify.h"
#include "core/Types.h"
#include "surfaces/FoldCheck.h"

namespace knotfit {
namespace {

constexpr unsigned kNetInversionIterations = 10;

// The net after `plan` has been applied to its rows.
template <class T>
ControlNet<T> Replanned(const ControlNet<T>& net, const ControlPlan& plan) {
  using Row = ElementArray<T>;
  const auto fetch = [&](int i) {
    const std::span<const T> row = net.Row(i);
    return Row(row.begin(), row.end());
  };
  const auto combine = [](Row& row, double weight, const Row& other) {
    for (std::size_t j = 0; j < row.size(); ++j) row[j].AffinComb(weight, other[j]);
  };
  const std::vector<Row> rows = plan.Apply<Row>(fetch, combine);
  ControlNet<T> result(static_cast<int>(rows.size()), net.dim(kV));
  for (int i = 0; i < result.dim(kU); ++i) result.Row(i) = rows[i];
  return result;
}

// A flat has no position; any point serves, since all are at distance zero from it.
Point<3> PositionOf(const Point<3>& point) { return point; }
Point<3> PositionOf(const AffinSpace<3>&) { return {}; }

void MarkUndefined(Point<3>& point) { point[0] = UndefinedValue; }

void MarkUndefined(AffinSpace<3>& flat) {
  std::vector<double> coefficients(flat.Coefficients().begin(), flat.Coefficients().end());
  coefficients.front() = UndefinedValue;
  flat = AffinSpace<3>(flat.Grade(), coefficients);
}

// Moves a closed parameter by whole periods to lie nearest to `anchor`.
double NearestEquivalent(const ParameterDomain& domain, double t, double anchor) {
  if (!domain.closed || !(domain.Length() > 0.0)) return t;
  return t + domain.Length() * std::round((anchor - t) / domain.Length());
}

}  // namespace

template <class T>
BSplineSurface<T>::BSplineSurface(int degreeU, int degreeV, const KnotVector& knotsU,
                                  const KnotVector& knotsV, ControlNet<T> net)
    : VertexSurface<T>(std::move(net)),
      bases_{BSplineBase(degreeU, knotsU), BSplineBase(degreeV, knotsV)} {
  if (!this->Fits(this->GetControlNet(), bases_[kU], bases_[kV])) {
    Fatal("BSplineSurface", "given knotvectors and controlnet are incompatible");
  }
}

template <class T>
BSplineSurface<T>::BSplineSurface(const BSplineSurface& other)
    : VertexSurface<T>(other), bases_(other.bases_) {}

template <class T>
BSplineSurface<T>& BSplineSurface<T>::operator=(const BSplineSurface& other) {
  if (this != &other) {
    VertexSurface<T>::operator=(other);
    bases_ = other.bases_;
  }
  return *this;
}

template <class T>
void BSplineSurface<T>::swap(BSplineSurface& other) {
  if (this == &other) return;
  ParamSurface<T>::swap(other);
  this->EditControlNet().swap(other.EditControlNet());
  for (const Direction direction : kDirections) bases_[direction].swap(other.bases_[direction]);
  std::swap(evaluator_, other.evaluator_);
}

template <class T>
std::unique_ptr<BaseObject> BSplineSurface<T>::Clone() const {
  return std::make_unique<BSplineSurface>(*this);
}

template <class T>
void BSplineSurface<T>::Clear() {
  VertexSurface<T>::Clear();
  for (BSplineBase& base : bases_) base.Clear();
}

template <class T>
std::istream& BSplineSurface<T>::Input(std::istream& in) {
  BSplineBase baseU;
  BSplineBase baseV;
  if (in >> baseU >> baseV && this->ReadNet(in, baseU, baseV)) {
    bases_[kU].swap(baseU);
    bases_[kV].swap(baseV);
  }
  return in;
}

template <class T>
KnotProxy BSplineSurface<T>::GetKnotProxy(Direction direction) {
  return KnotProxy(bases_[direction], [this] { this->InvalidateCaches(); });
}

template <class T>
T BSplineSurface<T>::Eval(double u, double v) const {
  if (!this->HasFlag(Surface::kEvaluationValid) || !evaluator_.Holds({u, v}, this->GetSides(), 0)) {
    evaluator_.EvalPoint(bases_, this->GetControlNet(), {u, v}, this->GetSides());
    this->SetFlags(Surface::kEvaluationValid);
  }
  return evaluator_.Value();
}

template <class T>
T BSplineSurface<T>::EvalOnSides(ParameterPair uv, Surface::Sides sides, unsigned order,
                                 SurfaceDerivatives& rows) const {
  if (!this->HasFlag(Surface::kEvaluationValid) || !evaluator_.Holds(uv, sides, order)) {
    evaluator_.EvalDerivatives(bases_, this->GetControlNet(), uv, sides, order);
    this->SetFlags(Surface::kEvaluationValid);
  }
  rows = evaluator_.Derivatives();
  return evaluator_.Value();
}

template <class T>
void BSplineSurface<T>::FreeBuffers() {
  this->ClearFlags(Surface::kEvaluationValid);
  evaluator_ = {};
}

template <class T>
void BSplineSurface<T>::Apply(Direction direction, const ControlPlan& plan) {
  ControlNet<T> net = this->GetControlNet();
  if (direction == kV) net.SwapAxes();
  net = Replanned(net, plan);
  if (direction == kV) net.SwapAxes();
  bases_[direction].SetKnotVector(plan.knots);
  this->EditControlNet().swap(net);
}

template <class T>
void BSplineSurface<T>::InsertKnot(Direction direction, double t, unsigned count) {
  if (const auto plan = PlanInsertion(bases_[direction], t, count)) Apply(direction, *plan);
}

template <class T>
void BSplineSurface<T>::Reverse(Direction direction) {
  Apply(direction, PlanReversal(bases_[direction]));
}

template <class T>
void BSplineSurface<T>::Restrict(Direction direction, double a, double b) {
  const bool reverse = a > b;
  if (reverse) {
    const KnotVector& knots = GetKnotVector(direction);
    const double mirror = knots.front() + knots.back();
    a = mirror - a;
    b = mirror - b;
  }
  if (!CutReaches(bases_[direction], a) || !CutReaches(bases_[direction], b)) {
    Notify("Restrict", kError, "bounds too many periods away -> surface unchanged");
    return;
  }
  if (reverse) Reverse(direction);
  const ParameterDomain domain = this->GetDomain(direction);
  if (!domain.closed) {
    a = domain.Wrap(a);
    b = domain.Wrap(b);
    if (a == domain.min && b == domain.max) return;
  }
  for (const double cut : {a, b}) InsertKnot(direction, cut, GetDegree(direction) + 1);
  if (const auto plan = PlanCut(bases_[direction], a, b)) Apply(direction, *plan);
}

template <class T>
bool BSplineSurface<T>::InvertPointNet(double& sum, ControlNet<T>& net) const {
  sum = 0.0;
  net = this->GetControlNet();
  const SurfaceDomain domain = this->GetDomain();
  const KnotVector averagesU = bases_[kU].GetKnotAverages();
  const KnotVector averagesV = bases_[kV].GetKnotAverages();
  ControlNet<Point<2>> grid(net.dim(kU), net.dim(kV));
  for (int i = 0; i < net.dim(kU); ++i) {
    for (int j = 0; j < net.dim(kV); ++j) {
      const Point<2> start = {averagesU[i], averagesV[j]};
      Point<2>& uv = grid(i, j) = start;
      sum += std::fabs(
          this->InvertPoint(uv, PositionOf(net(i, j)), kMoveBoth, kNetInversionIterations));
      // A knot average beyond the seam comes back wrapped, which would look like a fold.
      for (const Direction direction : kDirections) {
        uv[direction] = NearestEquivalent(domain.along[direction], uv[direction], start[direction]);
      }
    }
  }
  const auto folded = NodesNearFolds(grid);
  for (const auto& [i, j] : folded) MarkUndefined(net(i, j));
  return folded.empty();
}

template class BSplineSurface<Point<3>>;
template class BSplineSurface<AffinSpace<3>>;

}  // namespace knotfit
