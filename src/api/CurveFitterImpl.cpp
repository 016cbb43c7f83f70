#include "api/CurveFitterImpl.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

#include "basis/InsertKnotsEvenly.h"
#include "basis/KnotVector.h"
#include "curvefit/BSCF_FN_LsqDistance.h"
#include "curvefit/BSCF_SmoothnessFunctional.h"
#include "fitting/BasisIntegrals.h"
#include "fitting/Relaxation.h"

namespace knotfit {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A fit with end conditions on an unset degree uses this one.
constexpr unsigned kEndConditionDegree = 3;
// When both ends have their curvature refined, three control points at each end are fixed, and
// one more must stay free.
constexpr unsigned kTwoRefinedEnds = 7;

// Which parametrization and smoothness functional the caller's codes choose.
enum Method : int { kKeepParameters = 0, kChordLength = 1, kSqrtChordLength = 2 };
enum Smoothness : int { kArc = 1, kCurvature = 2, kOscillation = 3 };

void FillNaN(double* out, unsigned count) {
  if (out) std::fill(out, out + count, kNaN);
}

// The unit vector along `v`, or zero when `v` is zero or not finite. Dividing by the largest
// coordinate first keeps a direction of any length from under- or overflowing its norm.
template <int N>
Vector<N> UnitDirection(Vector<N> v) {
  const double largest = v.Norm(0);
  const bool finite = std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
  if (!finite || !(largest > 0.0)) return v.SetZero();
  v /= largest;
  return v /= v.Norm(2);
}

}  // namespace

template <class P>
CurveFitterImpl<P>::CurveFitterImpl(unsigned dimension) : dimension_(N == 0 ? dimension : N) {
  // A run-time dimension sizes a condition when it is set, so that a dimension too large for the
  // memory shows in the setter and not in the constructor, which cannot say so.
  if constexpr (N != 0) {
    for (P& value : stored_.values) value = P::Filled(N, 0.0);
  }
  working_ = stored_;
}

// Input.

template <class P>
void CurveFitterImpl<P>::AddPointGroup(double tolerance, unsigned count, const double* rows) {
  PointGroup<N> group;
  group.Tolerance = tolerance;
  group.Records.reserve(count);
  const size_t stride = dimension_ + 1;
  for (size_t j = 0; j < count; ++j) {
    const double* row = rows + j * stride;
    group.Records.emplace_back(P(std::span<const double>(row + 1, dimension_)), row[0]);
  }
  this->PointGroups.Edit().push_back(std::move(group));
  this->PointGroups.Changed();
}

template <class P>
void CurveFitterImpl<P>::SetEndCondition(EndCondition which, const double* values) {
  stored_.set |= 1u << which;
  stored_.values[which] = P(std::span<const double>(values, dimension_));
}

template <class P>
void CurveFitterImpl<P>::SetKnotVector(unsigned count, const double* knots) {
  if (count > kLargestKnotCount) return;
  this->BSCF_Data<P>::SetKnotVector(KnotVector(std::vector<double>(knots, knots + count)));
  knotsGiven_ = true;
}

template <class P>
void CurveFitterImpl<P>::SetDegree(unsigned degree) {
  // A degree of thousands takes seconds to fit, one of a million days.
  if (degree > kLargestFitDegree) return;
  if (std::uint64_t{degree} + this->NrCtrlPoints() + 1 > kLargestKnotCount) return;
  this->BSCF_Data<P>::SetDegree(degree);
}

template <class P>
void CurveFitterImpl<P>::SetNrCtrlPoints(unsigned count) {
  if (std::uint64_t{count} + this->Degree() + 1 > kLargestKnotCount) return;
  this->NrCtrlPoints = count;
}

template <class P>
bool CurveFitterImpl<P>::InputIsValid() const {
  for (const auto& group : this->PointGroups()) {
    // Written so that NaN is refused.
    if (!(group.Tolerance > 0.0)) return false;
    for (const auto& record : group.Records) {
      if (!record.IsFinite() || !std::isfinite(record.Parameter)) return false;
    }
  }
  return true;
}

template <class P>
void CurveFitterImpl<P>::Parametrize(int method) {
  auto& groups = this->PointGroups.Edit();
  if (method == kKeepParameters || groups.empty()) return;
  double length = 0.0;
  const ParamPoint<N>* previous = nullptr;
  double lowest = DBL_MAX;
  double highest = -DBL_MAX;
  for (auto& group : groups) {
    for (auto& record : group.Records) {
      if (previous) {
        const double step = Distance<N>(record, *previous);
        length += method == kSqrtChordLength ? std::sqrt(step) : step;
      }
      record.Parameter = length;
      previous = &record;
      if (IsActive(record.Kind)) {
        lowest = std::min(lowest, length);
        highest = std::max(highest, length);
      }
    }
  }
  // Knots over another range would leave points out.
  if (!(this->Flags & DataFlag::PointsChanged) && lowest <= highest &&
      (lowest != this->ParamMin || highest != this->ParamMax)) {
    this->PointGroups.Changed();
    this->Flags &= ~DataFlag::ValidCurveSaved;
  }
}

template <class P>
void CurveFitterImpl<P>::CreateFunctionals(int smoothness) {
  auto& functionals = this->Functionals;
  functionals.clear();
  functionals.push_back(std::make_unique<BSCF_FN_LsqDistance<P>>());
  switch (smoothness) {
    case kArc: functionals.push_back(std::make_unique<BSCF_FN_Arc<P>>()); break;
    case kCurvature: functionals.push_back(std::make_unique<BSCF_FN_Curvature<P>>()); break;
    case kOscillation: functionals.push_back(std::make_unique<BSCF_FN_Oscillation<P>>()); break;
    default: break;
  }
}

// End conditions.

template <class P>
void CurveFitterImpl<P>::DeriveTangents() {
  if constexpr (N == 3) {
    const auto derive = [this](EndCondition tangent, EndCondition plane, EndCondition curvature) {
      Conditions& c = working_;
      if (c.Has(tangent)) c.Drop(plane);
      const P& k = c.values[curvature];
      const bool bent = std::any_of(k.begin(), k.end(), [](double x) { return !(x == 0.0); });
      if (!(c.Has(plane) && c.Has(curvature) && bent)) return;
      // The tangent lies in the plane and is perpendicular to the curvature vector.
      Vector<3> direction =
          UnitDirection(Vector<3>(k)).Cross(UnitDirection(Vector<3>(c.values[plane])));
      direction.Normalize(2);
      c.values[tangent] = P(direction);
      c.Drop(plane);
      c.set |= 1u << tangent;
    };
    derive(kStartTangent, kStartTangentPlane, kStartCurvature);
    derive(kEndTangent, kEndTangentPlane, kEndCurvature);
  }
}

template <class P>
typename CurveFitterImpl<P>::Flat CurveFitterImpl<P>::TangentFlat(const P& point,
                                                                  const P& direction,
                                                                  bool plane) const {
  if constexpr (N == 0) {
    return Flat();
  } else {
    // A direction that is zero or not finite asks for nothing.
    const Vector<N> unit = UnitDirection(Vector<N>(direction));
    if (unit.Norm(0) == 0.0) return Flat();
    // The line or plane is joined from the point and its directions, the points at infinity,
    // rather than from the point and the point one step along: that difference would cancel
    // the large coordinates of a far point, and the flat's moments would lose digits as their
    // square.
    const auto through = [](const Vector<N>& step) {
      PointH<N> infinite;
      infinite[0] = 0.0;
      std::copy(step.begin(), step.end(), infinite.begin() + 1);
      return Flat(infinite);
    };
    if constexpr (N == 3) {
      if (plane) {
        const Vector<3> axis = std::abs(unit[1]) > std::abs(unit[0]) ? Vector<3>{1.0, 0.0, 0.0}
                                                                     : Vector<3>{0.0, 1.0, 0.0};
        Vector<3> first = unit.Cross(axis);
        first.Normalize(2);
        Vector<3> second = first.Cross(unit);
        second.Normalize(2);
        return Join(Join(Flat(point), through(second)), through(first));
      }
    }
    return Join(Flat(point), through(unit));
  }
}

template <class P>
bool CurveFitterImpl<P>::SetupEndConditions() {
  working_ = stored_;
  if (working_.set == 0 || this->Closed()) {
    // Flats of an earlier fit would pin the curve.
    if (!this->CtrlPointFlats().empty()) this->CtrlPointFlats = ControlVector<Flat>();
    return true;
  }
  // A point that is not finite cannot be met; one whose first coordinate is NaN asks for nothing.
  for (const EndCondition point : {kStartPoint, kEndPoint}) {
    const P& at = working_.values[point];
    if (working_.Has(point) && !std::isnan(at[0]) && !at.IsFinite()) return false;
  }
  if (this->Degree() == 0) this->BSCF_Data<P>::SetDegree(kEndConditionDegree);
  DeriveTangents();
  if (!(this->Enlargement() == 0.0)) this->Enlargement = 0.0;
  this->Update();

  unsigned needed = std::max(1u + std::popcount(working_.set), this->Degree() + 1);
  if (HasFullEndCondition() && working_.Has(kStartCurvature) && working_.Has(kEndCurvature)) {
    needed = std::max(needed, kTwoRefinedEnds);
  }
  if (this->NrCtrlPoints() < needed) {
    const int missing = static_cast<int>(needed - this->NrCtrlPoints());
    // A caller who gave knots once keeps the knots in force, even evenly spaced ones, and gets
    // the missing control points between them.
    if (knotsGiven_) {
      KnotVector knots = this->GetKnotVector();
      InsertKnotsEvenly(missing, knots, [&knots](double t) { knots.InsertKnot(1, t); });
      this->BSCF_Data<P>::SetKnotVector(std::move(knots));
    } else {
      this->NrCtrlPoints = needed;
    }
  }

  const int count = static_cast<int>(this->NrCtrlPoints());
  if (count < static_cast<int>(needed)) return false;
  ControlVector<Flat> flats(count);
  // A flat that the layout of the unknowns cannot take apart would leave its control point free
  // and the condition unmet, as a tangent's line does at a point so far from the origin that the
  // line's direction is lost against its distance.
  bool held = true;
  const auto end = [&](EndCondition point, EndCondition tangent, EndCondition plane, int first,
                       int second) {
    if (!working_.Has(point)) return;
    const P& at = working_.values[point];
    // A point whose first coordinate is NaN asks for nothing, nor do its directions.
    const bool asks = !std::isnan(at[0]);
    const auto set = [&](int index, const Flat& flat) {
      flats.Set(index, flat);
      if (asks && flat.Grade() > 0) held = held && ControlPointLayout::Holds(flat, dimension_);
    };
    set(first, Flat(at));
    if (working_.Has(tangent)) {
      set(second, TangentFlat(at, working_.values[tangent], false));
    } else if (working_.Has(plane)) {
      set(second, TangentFlat(at, working_.values[plane], true));
    }
  };
  end(kStartPoint, kStartTangent, kStartTangentPlane, 0, 1);
  end(kEndPoint, kEndTangent, kEndTangentPlane, count - 1, count - 2);
  this->CtrlPointFlats = std::move(flats);
  return held && EndsAreClamped();
}

template <class P>
bool CurveFitterImpl<P>::EndsAreClamped() const {
  // A condition at an end reaches the curve only where the end knot repeats exactly degree + 1
  // times: more often, and the end control point's basis function vanishes.
  const KnotVector& knots = this->GetKnotVector();
  const int degree = static_cast<int>(this->Degree());
  const int last = knots.size() - 1;
  if (last <= degree) return false;
  const bool refined = HasFullEndCondition();
  const auto pinned = [&](EndCondition point, EndCondition curvature) {
    return working_.Has(point) || (refined && working_.Has(curvature));
  };
  const bool startClamped = knots[0] == knots[degree] && knots[degree] < knots[degree + 1];
  const bool endClamped =
      knots[last] == knots[last - degree] && knots[last - degree - 1] < knots[last - degree];
  if (pinned(kStartPoint, kStartCurvature) && !startClamped) return false;
  if (pinned(kEndPoint, kEndCurvature) && !endClamped) return false;
  return true;
}

template <class P>
bool CurveFitterImpl<P>::HasFullEndCondition() const {
  if (this->Closed() || this->Degree() <= 1) return false;
  const Conditions& c = working_;
  return (c.Has(kStartPoint) && c.Has(kStartTangent) && c.Has(kStartCurvature)) ||
         (c.Has(kEndPoint) && c.Has(kEndTangent) && c.Has(kEndCurvature));
}

template <class P>
bool CurveFitterImpl<P>::RefineCurvatureEnds() {
  if (working_.Has(kStartCurvature) && !RefineCurvatureEnd(true)) return false;
  if (working_.Has(kEndCurvature) && !RefineCurvatureEnd(false)) return false;
  return true;
}

template <class P>
bool CurveFitterImpl<P>::RefineCurvatureEnd(bool start) {
  const int degree = static_cast<int>(this->Degree());
  const int count = static_cast<int>(this->NrCtrlPoints());
  const KnotVector& knots = this->GetKnotVector();
  const ControlVector<P>& points = this->Curve.GetControlVector();
  if (count < 3 || points.size() != count || this->CtrlPointFlats().size() != count ||
      knots.size() < degree + 3) {
    return false;
  }
  // Everything is counted from the end that is refined.
  const auto point = [&](int j) { return start ? j : count - 1 - j; };
  const auto knot = [&](int j) { return start ? knots[j] : knots[knots.size() - 1 - j]; };
  const P& p0 = points.Stored(point(0));
  const P& p1 = points.Stored(point(1));
  const P& p2 = points.Stored(point(2));
  const Vector<N> d = p1 - p0;
  const double s = d.NormPow(2);
  const double r = (knot(degree + 2) - knot(2)) / (knot(degree + 1) - knot(1));
  const double c = s * degree / (degree - 1);
  // The third control point that gives the curve the curvature vector K at its end, moved along
  // the tangent to the nearest place to where the first fit put it.
  Vector<N> bend = d;
  bend.AddScaled(c, Vector<N>(working_.values[start ? kStartCurvature : kEndCurvature]));
  P centre = p1;
  centre.AddScaled(r, bend);
  P third = centre;
  third.AddScaled((p2 - centre).Dot(d) / s, d);
  // Coinciding first control points leave the curvature undefined.
  if (!(s > 0.0) || !third.IsFinite()) return false;

  ControlVector<Flat> flats = this->CtrlPointFlats();
  flats.Set(point(1), Flat(p1));
  flats.Set(point(2), Flat(third));
  this->CtrlPointFlats = std::move(flats);
  return true;
}

// The fit loop.

template <class P>
void CurveFitterImpl<P>::SaveState() {
  savedParameters_.clear();
  tolerances_.clear();
  // Reserved at once, so that a save allocates as often for a million points as for a hundred.
  size_t count = 0;
  for (const auto& group : this->PointGroups()) count += group.Records.size();
  savedParameters_.reserve(count);
  for (const auto& group : this->PointGroups()) {
    tolerances_.push_back(group.Tolerance);
    for (const auto& record : group.Records) savedParameters_.push_back(record.Parameter);
  }
  savedKnots_ = this->GetKnotVector();
  savedNrCtrlPoints_ = this->NrCtrlPoints();
  savedFlats_ = this->CtrlPointFlats();
}

template <class P>
void CurveFitterImpl<P>::RestoreState() {
  size_t next = 0;
  for (auto& group : this->PointGroups.Edit()) {
    for (auto& record : group.Records) record.Parameter = savedParameters_[next++];
  }
  // Knots and count come back as they were, without changing whose they are.
  this->Flags |= DataFlag::Busy;
  this->Basis.SetKnotVector(savedKnots_);
  this->NrCtrlPoints = savedNrCtrlPoints_;
  this->CtrlPointFlats = savedFlats_;
  this->Flags &= ~(DataFlag::Busy | DataFlag::CurveValid);
  this->Flags |= DataFlag::CtrlPointsChanged;
}

template <class P>
bool CurveFitterImpl<P>::RelaxTolerances() {
  bool relaxed = false;
  size_t i = 0;
  for (auto& group : this->PointGroups.Edit()) {
    if (i == tolerances_.size()) break;
    const size_t index = i;
    double& tolerance = tolerances_[i++];
    if (tolerance > ToleranceLimit) return false;
    if (!this->KeepsFromConverging(index)) continue;
    const double before = tolerance;
    tolerance = before * ToleranceMultiplicator;
    if (!IsValidRelaxation(before, tolerance, ToleranceLimit)) return false;
    group.Tolerance = tolerance;
    relaxed = true;
  }
  return relaxed;
}

template <class P>
int CurveFitterImpl<P>::FitLoop() {
  if (ToleranceMultiplicator <= 1.0) ToleranceLimit = 0.0;
  const CallbackFrame frame(this->Reporter, kCurveQueryContinue);
  this->Update();
  SaveState();
  for (int relaxations = 0;; ++relaxations) {
    if (BSC_Fitter<P>::Fit()) return kFitted;
    if (frame.Cancelled()) return kCancelled;
    if (relaxations == kMostRelaxations || !RelaxTolerances()) return kFitFailed;
    RestoreState();
  }
}

template <class P>
int CurveFitterImpl<P>::Fit(int method, int smoothness) {
  if (dimension_ == 0 || this->PointGroups().empty()) return kFitFailed;
  Parametrize(method);
  if (!InputIsValid()) return kFitFailed;
  CreateFunctionals(smoothness);
  if (!SetupEndConditions()) return kFitFailed;
  this->Update();
  if (this->Dim() != dimension_ || !IsFittable(this->Basis)) return kFitFailed;
  // Held over both loops: the refit of the curvature ends starts from the tolerances that the
  // first one relaxed to, the next Fit() from those given.
  const GivenTolerances given(this->PointGroups.Edit());
  const int result = FitLoop();
  if (result != kFitted || !HasFullEndCondition()) return result;
  if (!RefineCurvatureEnds()) return kRefitFailed;
  const int refit = FitLoop();
  return refit == kFitFailed ? kRefitFailed : refit;
}

// Results.

template <class P>
bool CurveFitterImpl<P>::HasCurve() const {
  return !this->Curve.IsEmpty() && this->Curve.Dim() == static_cast<int>(dimension_);
}

template <class P>
void CurveFitterImpl<P>::WriteCurvePoint(double t, double* out) const {
  if (!out) return;
  // A parameter that is no number has no point; the curve would give the origin there.
  if (!HasCurve() || std::isnan(t)) return FillNaN(out, dimension_);
  const P& value = this->Curve.Evaluate(this->Curve.GetDomain().Wrap(t), 0).value;
  std::copy(value.begin(), value.end(), out);
}

template <class P>
double CurveFitterImpl<P>::GetParameter(unsigned index, double* curvePoint) const {
  size_t i = index;
  for (const auto& group : this->PointGroups()) {
    if (i < group.Records.size()) {
      const double t = group.Records[i].Parameter;
      WriteCurvePoint(t, curvePoint);
      return t;
    }
    i -= group.Records.size();
  }
  FillNaN(curvePoint, dimension_);
  return kNaN;
}

template <class P>
void CurveFitterImpl<P>::GetControlPoints(double* points) const {
  if (!HasCurve()) return;
  const ControlVector<P>& control = this->Curve.GetControlVector();
  if (control.size() != static_cast<int>(this->NrCtrlPoints())) return;
  for (const P& point : control.Elements()) points = std::copy(point.begin(), point.end(), points);
}

template <class P>
double CurveFitterImpl<P>::GetTolerance(unsigned group) const {
  return group < tolerances_.size() ? tolerances_[group] : kNaN;
}

template <class P>
double CurveFitterImpl<P>::InvertPoint(const double* point, const double* start,
                                       double* curvePoint) const {
  const bool finite =
      point && std::all_of(point, point + dimension_, [](double x) { return std::isfinite(x); });
  if (!finite || !HasCurve()) {
    FillNaN(curvePoint, dimension_);
    return kNaN;
  }
  const P x(std::span<const double>(point, dimension_));
  const auto& curve = this->Curve;
  double t = start ? *start : curve.GetMin();
  if (!start) curve.FindStartParameter(t, x, false);
  curve.InvertPoint(t, x, kImproveParameter);
  WriteCurvePoint(t, curvePoint);
  return t;
}

template class CurveFitterImpl<Point<0>>;
template class CurveFitterImpl<Point<2>>;
template class CurveFitterImpl<Point<3>>;

}  // namespace knotfit
